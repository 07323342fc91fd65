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
sigset_t InterruptSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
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
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    const sigset_t set = InterruptSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
#endif
}

void ReceiveInterruptsHere() {
#ifndef _WIN32
    const sigset_t set = InterruptSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
#endif
}

int TakeInterrupt() {
    const int signal = g_signal;
    if (signal != 0) {
        g_signal = 0;
    }
    return signal;
}
