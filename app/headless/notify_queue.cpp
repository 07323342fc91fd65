#include "app/headless/notify_queue.h"

void CNotifyQueue::Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_count == kCapacity) {
            ++m_dropped;
            return;
        }
        m_ring[static_cast<std::size_t>((m_head + m_count) % kCapacity)] =
            NotifyMessage{message, wParam, lParam};
        ++m_count;
    }
    m_posted.notify_one();
}

bool CNotifyQueue::Take(NotifyMessage& out, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_posted.wait_for(lock, wait, [this] { return m_count > 0; })) {
        return false;
    }
    out = m_ring[static_cast<std::size_t>(m_head)];
    m_head = (m_head + 1) % kCapacity;
    --m_count;
    return true;
}

int CNotifyQueue::Dropped() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropped;
}
