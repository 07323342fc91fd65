#pragma once
// The simulated USB bus: an object that a test or a -sim program makes and hands down (to
// SimDevice::Plug and, through SimHidContext, to every channel that may open its devices), so
// that nothing in sim/ is process-wide and independent buses can live side by side.
//
// It keeps the plugged devices in the order they were plugged, each under a path of its own
// ("sim:1", "sim:2", ... counted per bus and never reused, as a replugged real device gets a
// new node), with its serial and location, and an "opened" mark: a device that one channel
// has open is listed as in use and no second channel opens it, as the device lock does for
// real devices. All operations are thread-safe.

#include <mutex>
#include <string>
#include <vector>

#include "hid/bootloader_info.h"

class SimDevice;

class CSimBus {
public:
    // How a device is attached: its USB identity, serial and location.
    struct Attachment {
        int vendorId = 0;
        int productId = 0;
        std::string serial;
        std::string location = kUnknownLocation;
    };

    CSimBus();
    ~CSimBus();
    CSimBus(const CSimBus&) = delete;
    CSimBus& operator=(const CSimBus&) = delete;

    // Called by SimDevice::Plug and Unplug (and by the device when a fault unplugs it).
    // Plugging again moves the device to the end under a new path, as a real replug would.
    void Plug(SimDevice* device, const Attachment& attachment);
    void Unplug(SimDevice* device);

    // The plugged devices with the identity, in plug order (an identity above 0xFFFF names
    // none); inUse for those that a channel has open.
    std::vector<BootloaderInfo> List(int vendorId, int productId) const;
    // Marks the device at path opened and returns it; null when no device is plugged there
    // or one channel has it open already (inUse then says which).
    SimDevice* Open(const std::string& path, bool& inUse);
    // Clears the mark that Open set on path (nothing when the device has gone meanwhile).
    void Close(const std::string& path);

private:
    struct Slot {
        SimDevice* device;
        Attachment attachment;
        std::string path;
        bool opened;
    };

    mutable std::mutex m_mutex;
    std::vector<Slot> m_slots;
    unsigned m_nextPath = 1;
};
