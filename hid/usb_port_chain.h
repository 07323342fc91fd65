#pragma once
// Where a Linux HID interface is plugged, from its sysfs device path: the USB port chain of
// the device that carries it ("1-1.4": bus 1, port 1 of the root hub, port 4 of the hub
// there), which stays the same when a board is replugged into the same socket. sysfs names
// each USB device by that chain, and each of its interfaces by the chain, a colon and the
// configuration and interface ("1-1.4:1.0"), so the last component that is a chain without a
// colon is the device's.

#include <string>

// The port chain in the resolved sysfs path of a hidraw node's device (the target of
// /sys/class/hidraw/hidrawN/device); kUnknownLocation when the path has none (a uhid or
// Bluetooth device).
std::string UsbPortChain(const std::string& sysfsDevicePath);
