#pragma once
// The HID report descriptors that zelvor-uhid-bootloader presents.
//
// The bootloader's interface: one vendor-defined top-level collection with one 64-byte input
// report and one 64-byte output report, and no report IDs (so hosts write report ID 0 in front
// of each output report and read 64 data bytes).

#include <cstdint>

inline constexpr std::uint8_t kBootloaderReportDescriptor[] = {
    0x06, 0x00, 0xFF,  // Usage Page (Vendor Defined 0xFF00)
    0x09, 0x01,        // Usage (0x01)
    0xA1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8 bits)
    0x95, 0x40,        //   Report Count (64)
    0x09, 0x02,        //   Usage (0x02)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x95, 0x40,        //   Report Count (64)
    0x09, 0x03,        //   Usage (0x03)
    0x91, 0x02,        //   Output (Data, Variable, Absolute)
    0xC0,              // End Collection
};

// Another interface that a device with the bootloader's USB identity may have: a vendor-defined
// one on another usage page, with an 8-byte input report and a 1-byte output report. It cannot
// be the bootloader, whatever its identity. (Vendor-defined, so that no handler of the kernel
// opens it: whoever opens it is a program.)
inline constexpr std::uint8_t kOtherInterfaceReportDescriptor[] = {
    0x06, 0x01, 0xFF,  // Usage Page (Vendor Defined 0xFF01)
    0x09, 0x01,        // Usage (0x01)
    0xA1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8 bits)
    0x95, 0x08,        //   Report Count (8)
    0x09, 0x02,        //   Usage (0x02)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x95, 0x01,        //   Report Count (1)
    0x09, 0x03,        //   Usage (0x03)
    0x91, 0x02,        //   Output (Data, Variable, Absolute)
    0xC0,              // End Collection
};
