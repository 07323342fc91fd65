#pragma once
// The platform services that the link needs, as small interfaces, so that the link includes no
// window system and no platform header. Each shell supplies a notification target; tests
// supply a virtual clock to run retries and time-outs without real waits.

#include <cstdint>

// Where the worker's notifications go: PostMessageA on Windows, a queued call into the Qt
// event loop, a thread-safe queue in the headless loop and in tests. Post never blocks and
// never calls back into the link; it is called from the worker thread.
class INotifyTarget {
public:
    virtual void Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) = 0;

protected:
    ~INotifyTarget() = default;
};

// One notification as posted, for targets that keep them for a window thread to take.
struct NotifyMessage {
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
    bool operator==(const NotifyMessage&) const = default;
};

// A monotonic millisecond clock that wraps at 2^32, and a sleep measured on it. Both may be
// called from any thread.
class IClock {
public:
    virtual std::uint32_t NowMs() = 0;
    virtual void SleepMs(std::uint32_t milliseconds) = 0;
    // Sleeps until NowMs() reaches deadlineMs (wrap-safe; at once if it has). A clock that
    // knows the time finer than its milliseconds wakes right at that millisecond's start, where
    // a relative sleep from a truncated now would wake up to a millisecond later.
    virtual void SleepUntilMs(std::uint32_t deadlineMs) {
        const auto left = static_cast<std::int32_t>(deadlineMs - NowMs());
        if (left > 0) SleepMs(static_cast<std::uint32_t>(left));
    }

protected:
    ~IClock() = default;
};

// The real clock: std::chrono::steady_clock and std::this_thread::sleep_for.
IClock& SystemClock();
