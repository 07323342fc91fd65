#pragma once
// The window's message queue for runs of the real worker outside any window system: the worker
// posts its notifications, the thread that plays the window waits for them in order.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "link/link_platform.h"

struct Note {
    std::uint32_t message;
    std::uintptr_t code;
    std::intptr_t lParam;
};

class WindowQueue final : public INotifyTarget {
public:
    void Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override {
        {
            const std::lock_guard lock(m_mutex);
            m_notes.push_back({message, wParam, lParam});
        }
        m_changed.notify_one();
    }

    // The real-time bound only turns a hang into a failure; nothing depends on it otherwise.
    std::optional<Note> Next(std::chrono::seconds bound = std::chrono::seconds(60)) {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, bound, [&] { return !m_notes.empty(); })) {
            return std::nullopt;
        }
        const Note note = m_notes.front();
        m_notes.pop_front();
        return note;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Note> m_notes;
};
