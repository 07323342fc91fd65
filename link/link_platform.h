#pragma once
// The platform services that the link needs, as small interfaces, so that the link includes no
// window system and no platform header. Each shell supplies a notification target; tests
// supply a virtual clock to run retries and time-outs without real waits.

#include <cstdint>

// What the worker tells the window: a value, whatever the window system. The Windows dialog
// posts it on as WM_BOOT_RESPONSE or WM_BOOT_TIMEOUT (boot_protocol.h); the others take it as
// it is.
enum class LinkEventKind : std::uint8_t {
    None,        // nothing to act on (a target's own wake-up)
    Response,    // the request in flight was answered (program: the last one of the file)
    NoResponse,  // the request in flight used up its attempts without an answer
    Gone,        // the request in flight ended at once: the system says the device is gone
};
struct LinkEvent {
    LinkEventKind kind = LinkEventKind::None;
    // The command answered, or the one that got no answer or whose device went (1 to 4).
    std::uint8_t command = 0;
    // Response: the answer's first two payload bytes, by value (0 where the answer has none),
    // so that a frame that the device sends unasked cannot change what the window reads.
    std::uint8_t answer[2] = {0, 0};

    static LinkEvent Response(std::uint8_t command, std::uint8_t byte0 = 0,
                              std::uint8_t byte1 = 0) {
        return {LinkEventKind::Response, command, {byte0, byte1}};
    }
    static LinkEvent NoResponse(std::uint8_t command) {
        return {LinkEventKind::NoResponse, command, {0, 0}};
    }
    static LinkEvent Gone(std::uint8_t command) { return {LinkEventKind::Gone, command, {0, 0}}; }
    bool operator==(const LinkEvent&) const = default;
};

// Where the worker's events go: a posted window message on Windows, a queued call into the Qt
// event loop, a thread-safe queue in the headless loop and in tests. Post never blocks and
// never calls back into the link; it is called from the worker thread.
class INotifyTarget {
public:
    virtual void Post(const LinkEvent& event) = 0;

protected:
    ~INotifyTarget() = default;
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
