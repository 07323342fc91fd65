#pragma once
// The link tests' clock: time moves only when somebody sleeps on it or the fake device waits
// for a report, so retries and time-outs run in virtual milliseconds and give the same result
// on a loaded machine. Sleeps other than the worker's 1 ms pause are recorded with the thread
// that made them.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "link/link_platform.h"

class ManualClock final : public IClock {
public:
    explicit ManualClock(std::uint32_t startMs = 0) : m_nowMs(startMs) {}

    std::uint32_t NowMs() override { return m_nowMs.load(std::memory_order_acquire); }

    void SleepMs(std::uint32_t milliseconds) override {
        if (milliseconds != 1) {
            std::lock_guard lock(m_mutex);
            m_longSleeps.emplace_back(std::this_thread::get_id(), milliseconds);
        }
        Advance(milliseconds);
        std::this_thread::yield();  // as a real sleep would, so a spinning worker starves nobody
    }

    void Advance(std::uint32_t milliseconds) {
        m_nowMs.fetch_add(milliseconds, std::memory_order_acq_rel);
    }

    std::vector<std::pair<std::thread::id, std::uint32_t>> LongSleeps() {
        std::lock_guard lock(m_mutex);
        return m_longSleeps;
    }

private:
    std::atomic<std::uint32_t> m_nowMs;
    std::mutex m_mutex;
    std::vector<std::pair<std::thread::id, std::uint32_t>> m_longSleeps;
};
