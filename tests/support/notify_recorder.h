#pragma once
// Plays the window's message queue for the real worker outside any window system: keeps every
// notification the worker posts, in order, and lets the test thread wait for them.
//
// The real-time bounds only turn a hang into a failure; no expectation depends on how long
// anything takes.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "link/link_platform.h"

class CNotifyRecorder final : public INotifyTarget {
public:
    void Post(const LinkEvent& event) override {
        {
            const std::lock_guard lock(m_mutex);
            m_posted.push_back(event);
        }
        m_changed.notify_all();
    }

    // Everything posted so far.
    std::vector<LinkEvent> All() {
        const std::lock_guard lock(m_mutex);
        return m_posted;
    }

    // Waits for notification number index (0-based).
    std::optional<LinkEvent> WaitFor(std::size_t index,
                                     std::chrono::seconds bound = std::chrono::seconds(60)) {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, bound, [&] { return m_posted.size() > index; })) {
            return std::nullopt;
        }
        return m_posted[index];
    }

    // The notification after the one Next gave last, as a window takes its messages.
    std::optional<LinkEvent> Next(std::chrono::seconds bound = std::chrono::seconds(60)) {
        const std::optional<LinkEvent> next = WaitFor(m_taken, bound);
        if (next) ++m_taken;
        return next;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<LinkEvent> m_posted;
    std::size_t m_taken = 0;  // the test thread's alone
};
