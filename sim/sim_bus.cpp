/*
 * Keeps one slot per plugged device in a vector, every access under one mutex. Devices are held by
 * bare pointer and never called from here, so a device may call in while holding its own lock.
 */
#include "sim/sim_bus.h"

#include <algorithm>

CSimBus::CSimBus() = default;

CSimBus::~CSimBus() = default;

void CSimBus::Plug(SimDevice* device, const Attachment& attachment) {
    const std::lock_guard lock(m_mutex);
    // Removing the old slot first keeps a device from being listed twice and drops its opened
    // mark.
    std::erase_if(m_slots, [device](const Slot& slot) { return slot.device == device; });
    m_slots.push_back(Slot{device, attachment, "sim:" + std::to_string(m_nextPath++), false});
}

void CSimBus::Unplug(SimDevice* device) {
    const std::lock_guard lock(m_mutex);
    std::erase_if(m_slots, [device](const Slot& slot) { return slot.device == device; });
}

std::vector<BootloaderInfo> CSimBus::List(int vendorId, int productId) const {
    std::vector<BootloaderInfo> boards;
    // USB identities are 16 bits; a wider argument names no device.
    if (vendorId < 0 || vendorId > 0xFFFF || productId < 0 || productId > 0xFFFF) return boards;
    const std::lock_guard lock(m_mutex);
    for (const Slot& slot : m_slots) {
        if (slot.attachment.vendorId == vendorId && slot.attachment.productId == productId) {
            // Copies, so the mark can be outdated by the time a caller picks a board; Open checks
            // it again.
            boards.push_back(
                {slot.path, slot.attachment.serial, slot.attachment.location, slot.opened});
        }
    }
    return boards;
}

SimDevice* CSimBus::Open(const std::string& path, bool& inUse) {
    const std::lock_guard lock(m_mutex);
    inUse = false;
    for (Slot& slot : m_slots) {
        if (slot.path != path) continue;
        if (slot.opened) {
            inUse = true;
            return nullptr;
        }
        // Tested and set under one lock, so two channels racing for a path cannot both get the
        // device.
        slot.opened = true;
        return slot.device;
    }
    return nullptr;
}

void CSimBus::Close(const std::string& path) {
    const std::lock_guard lock(m_mutex);
    // After a replug from sim:1 to sim:2, closing sim:1 matches nothing and leaves the mark of
    // sim:2 alone.
    for (Slot& slot : m_slots) {
        if (slot.path == path) slot.opened = false;
    }
}
