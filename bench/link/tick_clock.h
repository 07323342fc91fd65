#pragma once
// The system clock with a coarse sleep: every sleep ends on the first tick, counted from the
// clock's construction, at or after the time asked for. With a period of 15.625 ms this is a
// Windows Sleep at the default timer resolution (a 1 ms pause lasts until the next tick, up to
// 15.6 ms); with 1 ms, one under timeBeginPeriod(1). A period of 0 sleeps as the system clock
// does. NowMs is the system clock's own, so time-outs run on true time.
//
// For the link only: the simulated device stays on the system clock, so the bus and the flash
// keep their true timing and only the link's pauses change. It counts the sleeps and the time
// they took, so that a benchmark can show how much of its time went into pauses.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "link/link_platform.h"

class TickClock final : public IClock {
public:
    explicit TickClock(std::chrono::microseconds period)
        : m_period(period), m_epoch(std::chrono::steady_clock::now()) {}

    std::uint32_t NowMs() override { return SystemClock().NowMs(); }

    void SleepMs(std::uint32_t milliseconds) override {
        const auto start = std::chrono::steady_clock::now();
        if (m_period.count() <= 0) {
            SystemClock().SleepMs(milliseconds);
        } else {
            const auto due = start - m_epoch + std::chrono::milliseconds(milliseconds);
            const auto ticks = (due + m_period - std::chrono::nanoseconds(1)) / m_period;
            std::this_thread::sleep_until(m_epoch + ticks * m_period);
        }
        const auto slept = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now() - start);
        m_sleeps.fetch_add(1, std::memory_order_relaxed);
        m_sleptNs.fetch_add(static_cast<std::uint64_t>(slept.count()), std::memory_order_relaxed);
    }

    // Since construction, on every thread.
    std::uint64_t Sleeps() const { return m_sleeps.load(std::memory_order_relaxed); }
    double SleptSeconds() const {
        return static_cast<double>(m_sleptNs.load(std::memory_order_relaxed)) / 1e9;
    }

private:
    const std::chrono::microseconds m_period;
    const std::chrono::steady_clock::time_point m_epoch;
    std::atomic<std::uint64_t> m_sleeps{0};
    std::atomic<std::uint64_t> m_sleptNs{0};
};
