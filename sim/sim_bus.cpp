#include "sim/sim_bus.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "sim/sim_device.h"

namespace {

struct Slot {
    SimDevice* device;
    int vendorId;
    int productId;
};

struct Bus {
    std::mutex mutex;
    std::vector<Slot> slots;
};

Bus& TheBus() {
    static Bus bus;
    return bus;
}

void RemoveLocked(Bus& bus, SimDevice* device) {
    std::erase_if(bus.slots, [device](const Slot& slot) { return slot.device == device; });
}

}  // namespace

void SimBusPlug(SimDevice* device, int vendorId, int productId) {
    Bus& bus = TheBus();
    const std::lock_guard lock(bus.mutex);
    // Plugging again moves the device to the end, as a real re-plug would.
    RemoveLocked(bus, device);
    bus.slots.push_back(Slot{device, vendorId, productId});
}

void SimBusUnplug(SimDevice* device) {
    Bus& bus = TheBus();
    const std::lock_guard lock(bus.mutex);
    RemoveLocked(bus, device);
}

SimDevice* FindPluggedSimDevice(int vendorId, int productId) {
    // USB identities are 16 bits; a wider argument names no device.
    if (vendorId < 0 || vendorId > 0xFFFF || productId < 0 || productId > 0xFFFF) {
        return nullptr;
    }
    Bus& bus = TheBus();
    const std::lock_guard lock(bus.mutex);
    const auto found = std::find_if(bus.slots.begin(), bus.slots.end(), [&](const Slot& slot) {
        return slot.vendorId == vendorId && slot.productId == productId;
    });
    return found == bus.slots.end() ? nullptr : found->device;
}
