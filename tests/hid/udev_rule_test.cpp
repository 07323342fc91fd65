// The udev rule that gives the logged-in user the bootloader's hidraw node must match the
// identity compiled into the program, or the program finds a device it cannot open.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "link/boot_settings.h"

namespace {

TEST(UdevRule, GrantsTheSeatAccessToTheBootloaderIdentity) {
    std::ifstream file(ZELVOR_UDEV_RULE);
    ASSERT_TRUE(file) << ZELVOR_UDEV_RULE;
    std::string rule;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line[0] != '#') {
            EXPECT_TRUE(rule.empty()) << "one rule only: " << line;
            rule = line;
        }
    }
    char vendor[48];
    char product[48];
    // udev compares the sysfs text: four lower-case hexadecimal digits.
    std::snprintf(vendor, sizeof vendor, "ATTRS{idVendor}==\"%04x\"", kBootVendorId);
    std::snprintf(product, sizeof product, "ATTRS{idProduct}==\"%04x\"", kBootProductId);
    for (const char* part :
         {"KERNEL==\"hidraw*\"", "SUBSYSTEM==\"hidraw\"", static_cast<const char*>(vendor),
          static_cast<const char*>(product), "TAG+=\"uaccess\""}) {
        EXPECT_NE(rule.find(part), std::string::npos) << part << " in " << rule;
    }
    EXPECT_EQ(rule.find("MODE"), std::string::npos) << "access by seat, not by file mode";
}

}  // namespace
