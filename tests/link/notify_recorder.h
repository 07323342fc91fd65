#pragma once
// Plays the window's message queue: records every notification the worker posts, thread-safe,
// and lets the test thread wait for the next one.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "link/link_platform.h"

struct Posted {
    std::uint32_t message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    bool operator==(const Posted&) const = default;
};

class NotifyRecorder final : public INotifyTarget {
public:
    void Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override {
        {
            std::lock_guard lock(m_mutex);
            m_posted.push_back({message, wParam, lParam});
        }
        m_changed.notify_all();
    }

    std::vector<Posted> All() {
        std::lock_guard lock(m_mutex);
        return m_posted;
    }

    // Waits for notification number index (0-based). The bound is only a guard against a
    // hang; the tests' expectations do not depend on how long anything takes.
    std::optional<Posted> WaitFor(std::size_t index) {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(30),
                                [&] { return m_posted.size() > index; })) {
            return std::nullopt;
        }
        return m_posted[index];
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Posted> m_posted;
};
