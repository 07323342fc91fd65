#pragma once
// A bootloader as the system lists it: a value that names one attached interface, so that a
// person or a script can see the boards, choose one, and know it again after a replug. Listing
// never keeps anything open (hid_context.h); CHidChannel::Open takes one of these.

#include <string>

// What a system that cannot say where a device is plugged gives as its location (a uhid
// device, a Windows driver without location paths).
inline constexpr char kUnknownLocation[] = "unknown";

struct BootloaderInfo {
    // The system's path of the interface: /dev/hidraw3, a Windows device interface path, or
    // the simulated bus's name. What CHidChannel::Open opens.
    std::string path;
    // The USB serial number string; empty when the device has none.
    std::string serial;
    // Where the board is plugged, the same after a replug into the same socket: the USB port
    // chain on Linux ("1-1.4"), the device's location path on Windows; kUnknownLocation where
    // the system gives none.
    std::string location = kUnknownLocation;
    // Another updater held the board's device lock when it was listed (a check only: the lock
    // was given up at once).
    bool inUse = false;

    bool operator==(const BootloaderInfo&) const = default;
};

// "/dev/hidraw3, serial 0042, location 1-1.4": the line that names a board in the log
// ("serial -" when it has none).
std::string DescribeBoard(const BootloaderInfo& board);
