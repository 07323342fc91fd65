#pragma once
// The workers' notifications for a driving thread without a window system: each worker posts
// with the number of its run (its own CRunNotifyTarget), the one driving thread takes them in
// order. Nothing posted is ever dropped: a lost final notification would leave its run waiting
// for ever. A worker posts at most one notification per request and its run queues the next
// request only after taking it, so a ring of kPerRunCapacity per run is never outgrown in an
// update; should it be, it grows.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "link/link_platform.h"

// A notification with the run it belongs to.
struct RunEvent {
    std::size_t run = 0;
    LinkEvent event;
};

class CNotifyQueue final {
public:
    static constexpr std::size_t kPerRunCapacity = 32;

    // Room for runs runs' notifications at once (at least one), allocated here.
    explicit CNotifyQueue(std::size_t runs = 1);

    // Any thread.
    void Post(std::size_t run, const LinkEvent& event);

    // Takes the oldest notification, waiting at most wait (real time) for one. False when none
    // came.
    bool Take(RunEvent& out, std::chrono::milliseconds wait);

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::vector<RunEvent> m_ring;
    std::size_t m_head = 0;
    std::size_t m_count = 0;
};

// One run's way into a shared queue: what its worker posts to, tagged with the run.
class CRunNotifyTarget final : public INotifyTarget {
public:
    CRunNotifyTarget(CNotifyQueue& queue, std::size_t run) : m_queue(queue), m_run(run) {}
    void Post(const LinkEvent& event) override { m_queue.Post(m_run, event); }

private:
    CNotifyQueue& m_queue;
    const std::size_t m_run;
};
