#include "app/cli/interrupt.h"

#include <csignal>

namespace {

constexpr std::uint32_t kSignalCheckMs = 10;  // how soon a signal is seen while waiting

}  // namespace

int SleepLookPeriod(IClock& clock) {
    for (std::uint32_t slept = 0; slept < kLookPeriodMs; slept += kSignalCheckMs) {
        if (const int signal = TakeInterrupt(); signal != 0) return signal;
        clock.SleepMs(kSignalCheckMs);
    }
    return 0;
}

#ifdef _WIN32

namespace {

volatile std::sig_atomic_t g_signal = 0;

extern "C" void RecordSignal(int signal) {
    g_signal = signal;
    std::signal(signal, RecordSignal);  // the C runtime resets a handler once it has run
}

}  // namespace

void InstallInterruptHandler() {
    std::signal(SIGINT, RecordSignal);
    std::signal(SIGTERM, RecordSignal);
}

int TakeInterrupt() {
    const int signal = g_signal;
    if (signal != 0) {
        g_signal = 0;
    }
    return signal;
}

#else

#include <pthread.h>

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

void InstallInterruptHandler() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    // Threads inherit the mask: blocked here, blocked everywhere.
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kStopSignals) {
        sigaddset(&set, signal);
    }
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int TakeInterrupt() {
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) != 0) {
        return 0;
    }
    for (const int signal : kStopSignals) {
        if (sigismember(&pending, signal) == 1) {
            // Pending, so sigwait returns at once and the signal is no longer pending.
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, signal);
            int taken = 0;
            if (sigwait(&one, &taken) == 0) {
                return taken;
            }
        }
    }
    return 0;
}

#endif
