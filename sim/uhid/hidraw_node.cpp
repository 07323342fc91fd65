/*
 * Looks through the entries of a sysfs class folder for a uevent line that equals the wanted one,
 * then turns the entry's name into a /dev path.
 */
#include "sim/uhid/hidraw_node.h"

#include <filesystem>
#include <fstream>
#include <system_error>

std::string FindHidrawNode(const std::string& uniq, const std::string& sysClassHidraw) {
    if (uniq.empty()) {
        return {};  // every device without a uniq would match
    }
    const std::string wanted = "HID_UNIQ=" + uniq;
    std::error_code error;
    // With error passed, a folder that cannot be opened gives an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(sysClassHidraw, error)) {
        std::ifstream uevent(entry.path() / "device" / "uevent");
        for (std::string line; std::getline(uevent, line);) {
            if (line == wanted) {
                return "/dev/" + entry.path().filename().string();
            }
        }
    }
    return {};
}
