#pragma once
// The sizes of a HID interface's reports, read from its report descriptor: how the search
// tells the bootloader's interface (64 bytes of data each way) from another interface of the
// same device, which has the same USB identity (a composite device's keyboard, say). Windows
// gives the same sizes from HidP_GetCaps; on Linux the descriptor is read from sysfs and
// parsed here. The descriptor comes from the device: any bytes at all must be safe to parse.

#include <cstddef>
#include <cstdint>

// The longest report of each kind, in bytes of data (the report ID byte not counted), over
// every report ID the descriptor declares. A kind that the descriptor has none of is 0.
struct HidReportSizes {
    int inputBytes = 0;
    int outputBytes = 0;
    int featureBytes = 0;
    bool reportIds = false;  // the descriptor numbers its reports
};

// Parses the short and long items of a HID report descriptor (HID 1.11, 6.2.2): Report Size,
// Report Count, Report ID, Push and Pop among the global items, and the Input, Output and
// Feature main items, which add Report Size x Report Count bits to the report of the current
// report ID. False, and sizes left as they were, when the descriptor is malformed: an item
// that runs past its end, a Pop without a Push, Pushes nested deeper than 16, a Report ID of 0
// or a report of more than 65535 bytes.
bool ParseReportSizes(const std::uint8_t* descriptor, std::size_t length, HidReportSizes& sizes);

// The bootloader's interface: an input report and an output report of 64 data bytes. With
// report IDs the longest of each kind counts, as on Windows (a report ID byte and 64 bytes).
constexpr bool HasBootloaderReports(const HidReportSizes& sizes) {
    return sizes.inputBytes == 64 && sizes.outputBytes == 64;
}
