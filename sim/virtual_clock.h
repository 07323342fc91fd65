#pragma once
// A clock that only moves when someone sleeps on it: tests run retries, time-outs, erase and
// programming times in virtual milliseconds, so a run that takes minutes of device time takes
// milliseconds of real time and gives the same result on a loaded machine.
//
// Every thread that sleeps moves the one shared counter forward; the simulated device's
// report read sleeps exactly until its next report is due (or until its 100 ms bound), which
// makes the clock jump over idle time.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "link/link_platform.h"

class VirtualClock final : public IClock {
public:
    explicit VirtualClock(std::uint32_t startMs = 0) : m_nowMs(startMs) {}

    std::uint32_t NowMs() override { return m_nowMs.load(std::memory_order_acquire); }

    void SleepMs(std::uint32_t milliseconds) override {
        if (milliseconds != 1 && m_recordLongSleeps.load(std::memory_order_acquire)) {
            const std::lock_guard lock(m_mutex);
            m_longSleeps.emplace_back(std::this_thread::get_id(), milliseconds);
        }
        m_nowMs.fetch_add(milliseconds, std::memory_order_acq_rel);
        // A sleeper gives the other thread a chance to run, as a real sleep would; without it
        // a spinning worker could starve the test thread on a busy machine.
        std::this_thread::yield();
    }

    // Moves the clock forward without the calling thread pretending to sleep.
    void Advance(std::uint32_t milliseconds) {
        m_nowMs.fetch_add(milliseconds, std::memory_order_acq_rel);
    }

    // From now on, keeps every sleep but the worker's 1 ms pause with the thread that slept:
    // for tests that check who waits and for how long. Off by default, so that long runs
    // keep nothing.
    void RecordLongSleeps() { m_recordLongSleeps.store(true, std::memory_order_release); }
    std::vector<std::pair<std::thread::id, std::uint32_t>> LongSleeps() {
        const std::lock_guard lock(m_mutex);
        return m_longSleeps;
    }

private:
    std::atomic<std::uint32_t> m_nowMs;
    std::atomic<bool> m_recordLongSleeps{false};
    std::mutex m_mutex;
    std::vector<std::pair<std::thread::id, std::uint32_t>> m_longSleeps;
};
