/*
 * Implements the link's clock on the standard library's steady clock and hands out one shared
 * instance.
 */
#include "link/link_platform.h"

#include <chrono>
#include <thread>

namespace {

class SteadyClock final : public IClock {
public:
    std::uint32_t NowMs() override {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        // Truncation to 32 bits is the wrap that every time-out comparison must survive.
        return static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    }
    void SleepMs(std::uint32_t milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
    void SleepUntilMs(std::uint32_t deadlineMs) override {
        const auto now = std::chrono::steady_clock::now();
        // Sleeping from the floored time wakes at a millisecond boundary, not part-way into it.
        const auto nowMs = std::chrono::floor<std::chrono::milliseconds>(now);
        // The signed difference survives the wrap: deadline 5 at now 4294967290 leaves 11, while a
        // past deadline goes negative and skips the sleep.
        const auto left = static_cast<std::int32_t>(
            deadlineMs - static_cast<std::uint32_t>(nowMs.time_since_epoch().count()));
        if (left > 0) std::this_thread::sleep_until(nowMs + std::chrono::milliseconds(left));
    }
};

}  // namespace

IClock& SystemClock() {
    // Constructed on the first call, which C++ makes thread-safe.
    static SteadyClock clock;
    return clock;
}
