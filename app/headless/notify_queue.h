#pragma once
// The worker's notifications for a window thread without a window system: the worker posts,
// the window thread takes them in order. Nothing posted is ever dropped: a lost final
// notification would leave the window waiting for ever. The worker posts at most one
// notification per request and the window queues the next request only after taking it, so
// the ring's first size is never outgrown in an update; should it be, it grows.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "link/link_platform.h"

class CNotifyQueue final : public INotifyTarget {
public:
    static constexpr std::size_t kInitialCapacity = 32;

    CNotifyQueue();

    // Any thread.
    void Post(const LinkEvent& event) override;

    // Takes the oldest message, waiting at most wait (real time) for one. False when none came.
    bool Take(LinkEvent& out, std::chrono::milliseconds wait);

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::vector<LinkEvent> m_ring;
    std::size_t m_head = 0;
    std::size_t m_count = 0;
};
