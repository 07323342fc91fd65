#include "app/cli/interrupt.h"

#include <csignal>

#ifndef _WIN32
#include <pthread.h>
#endif

namespace {

volatile std::sig_atomic_t g_signal = 0;

extern "C" void RecordSignal(int signal) {
    g_signal = signal;
#ifdef _WIN32
    std::signal(signal, RecordSignal);  // the C runtime resets a handler once it has run
#endif
}

#ifndef _WIN32
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kStopSignals) {
        sigaddset(&set, signal);
    }
    return set;
}
#endif

}  // namespace

void InstallInterruptHandler() {
#ifdef _WIN32
    std::signal(SIGINT, RecordSignal);
    std::signal(SIGTERM, RecordSignal);
#else
    struct sigaction action {};
    action.sa_handler = RecordSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : kStopSignals) {
        sigaction(signal, &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    BlockInterruptsHere();
#endif
}

void ReceiveInterruptsHere() {
#ifndef _WIN32
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
#endif
}

void BlockInterruptsHere() {
#ifndef _WIN32
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
#endif
}

int TakeInterrupt() {
    const int signal = g_signal;
    if (signal != 0) {
        g_signal = 0;
    }
    return signal;
}
