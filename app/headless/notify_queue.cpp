/*
 * A ring filled by several threads and emptied by one; m_mutex guards the storage, m_head and
 * m_count together.
 */
#include "app/headless/notify_queue.h"

// Zero runs still get one share, as the modulo and the doubling need a size above zero.
CNotifyQueue::CNotifyQueue(std::size_t runs) : m_ring(kPerRunCapacity * (runs > 0 ? runs : 1)) {}

void CNotifyQueue::Post(std::size_t run, const LinkEvent& event) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_count == m_ring.size()) {
            // Full: unroll into a ring twice the size, oldest first.
            std::vector<RunEvent> larger(m_ring.size() * 2);
            // With size 4 and head 3, slots 3, 0, 1, 2 move to 0, 1, 2, 3.
            for (std::size_t i = 0; i < m_count; ++i) {
                larger[i] = m_ring[(m_head + i) % m_ring.size()];
            }
            m_ring.swap(larger);
            m_head = 0;
        }
        m_ring[(m_head + m_count) % m_ring.size()] = {run, event};
        ++m_count;
    }
    m_posted.notify_one();
}

bool CNotifyQueue::Take(RunEvent& out, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The count is tested before sleeping, so an event posted earlier is taken at once.
    if (!m_posted.wait_for(lock, wait, [this] { return m_count > 0; })) {
        return false;
    }
    out = m_ring[m_head];
    m_head = (m_head + 1) % m_ring.size();
    --m_count;
    return true;
}
