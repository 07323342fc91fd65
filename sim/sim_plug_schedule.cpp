/*
 * Keeps events sorted by time in one vector, where m_next separates those applied from those
 * pending; Add inserts only into the pending part and ApplyDue moves m_next forward.
 */
#include "sim/sim_plug_schedule.h"

#include <algorithm>

#include "sim/sim_device.h"

// An event whose moment has already passed still lands at or after m_next, so a later ApplyDue
// picks it up.
void CSimPlugSchedule::Add(const Event& event) {
    // After every event of its moment or earlier: events of one moment keep the order added.
    const auto at = std::upper_bound(
        m_events.begin() + static_cast<std::ptrdiff_t>(m_next), m_events.end(), event.atMs,
        [](std::uint32_t atMs, const Event& other) { return atMs < other.atMs; });
    m_events.insert(at, event);
}

std::size_t CSimPlugSchedule::ApplyDue(std::uint32_t nowMs) {
    std::size_t applied = 0;
    while (m_next < m_events.size() && m_events[m_next].atMs <= nowMs) {
        const Event& event = m_events[m_next++];
        if (event.plug) {
            event.device->Plug(m_bus, event.attachment.vendorId, event.attachment.productId,
                               event.attachment.serial, event.attachment.location);
        } else {
            event.device->Unplug();
        }
        ++applied;
    }
    return applied;
}

std::uint32_t CSimPlugSchedule::NextAtMs() const {
    // 0 is also a possible moment, so ask Done() first.
    return Done() ? 0 : m_events[m_next].atMs;
}
