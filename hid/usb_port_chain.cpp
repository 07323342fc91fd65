/*
 * Walks a sysfs path from the root down and keeps the deepest component shaped like a port chain,
 * so a device wins over the hubs above it.
 */
#include "hid/usb_port_chain.h"

#include "hid/bootloader_info.h"

namespace {

// "1-1.4": digits, a dash, then digits separated by dots. The root hubs are "usb1"; the
// interfaces carry a colon.
bool IsPortChain(const std::string& name) {
    const std::size_t dash = name.find('-');
    if (dash == 0 || dash == std::string::npos || dash + 1 == name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool digit = c >= '0' && c <= '9';
        if (i < dash && !digit) return false;
        // A dot must follow a digit, so "1-.4" and "1-1..4" fail, as does a second dash.
        if (i > dash && !digit && !(c == '.' && name[i - 1] != '.' && name[i - 1] != '-')) {
            return false;
        }
    }
    return name.back() != '.';
}

}  // namespace

std::string UsbPortChain(const std::string& sysfsDevicePath) {
    std::string found;
    std::size_t start = 0;
    while (start <= sysfsDevicePath.size()) {
        std::size_t end = sysfsDevicePath.find('/', start);
        if (end == std::string::npos) end = sysfsDevicePath.size();
        const std::string name = sysfsDevicePath.substr(start, end - start);
        // For "1-1/1-1.4/1-1.4:1.0", found becomes "1-1", then "1-1.4"; the colon rules out the
        // last.
        if (IsPortChain(name)) found = name;
        // After the last component this exceeds the path's size, which ends the loop.
        start = end + 1;
    }
    return found.empty() ? std::string(kUnknownLocation) : found;
}
