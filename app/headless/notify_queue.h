#pragma once
// The worker's notifications for a window thread without a window system: the worker posts,
// the window thread takes them in order. A fixed ring, so posting never allocates; the worker
// posts at most one notification per request, far fewer than the ring holds.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "link/link_platform.h"

struct NotifyMessage {
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

class CNotifyQueue final : public INotifyTarget {
public:
    static constexpr int kCapacity = 32;

    // Any thread. A full ring drops the newest message and counts it.
    void Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;

    // Takes the oldest message, waiting at most wait (real time) for one. False when none came.
    bool Take(NotifyMessage& out, std::chrono::milliseconds wait);

    int Dropped() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_posted;
    std::array<NotifyMessage, kCapacity> m_ring{};
    int m_head = 0;
    int m_count = 0;
    int m_dropped = 0;
};
