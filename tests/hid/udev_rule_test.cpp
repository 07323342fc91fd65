// The udev rule that gives the logged-in user the bootloader's hidraw node must match the
// identity compiled into the program, or the program finds a device it cannot open. Both are
// made from the build's ZELVOR_BOOT_ID, so this runs in every build, whatever identity it has.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "link/boot_settings.h"

namespace {

// The one rule line of the made rule file (comments and blank lines skipped).
std::string RuleLine() {
    std::ifstream file(ZELVOR_UDEV_RULE);
    EXPECT_TRUE(file) << ZELVOR_UDEV_RULE;
    std::string rule;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line[0] != '#') {
            EXPECT_TRUE(rule.empty()) << "one rule only: " << line;
            rule = line;
        }
    }
    return rule;
}

// udev compares the sysfs text: four lower-case hexadecimal digits.
std::string Hex4(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(value));
    return text;
}

TEST(UdevRule, GrantsTheSeatAndPlugdevAccessToTheBootloaderIdentity) {
    const std::string rule = RuleLine();
    ASSERT_FALSE(rule.empty());
    struct Case {
        const char* why;
        std::string part;
    };
    const Case cases[] = {
        {"hidraw nodes only", "KERNEL==\"hidraw*\", SUBSYSTEM==\"hidraw\""},
        {"the program's vendor ID", "ATTRS{idVendor}==\"" + Hex4(kBootVendorId) + "\""},
        {"the program's product ID", "ATTRS{idProduct}==\"" + Hex4(kBootProductId) + "\""},
        {"the person at the seat", "TAG+=\"uaccess\""},
        {"runs over SSH or as a service", "GROUP=\"plugdev\""},
        {"owner and group, nobody else", "MODE=\"0660\""},
    };
    for (const Case& c : cases) {
        EXPECT_NE(rule.find(c.part), std::string::npos)
            << c.why << ": " << c.part << " in " << rule;
    }
    EXPECT_EQ(rule.find('@'), std::string::npos) << "a placeholder left in " << rule;
}

TEST(UdevRule, NeverMakesTheNodeWorldWritable) {
    const std::string rule = RuleLine();
    const std::string key = "MODE=\"";
    const std::size_t at = rule.find(key);
    ASSERT_NE(at, std::string::npos) << rule;
    EXPECT_EQ(rule.find(key, at + 1), std::string::npos) << "one mode only: " << rule;
    const std::size_t end = rule.find('"', at + key.size());
    ASSERT_NE(end, std::string::npos) << rule;
    const std::string mode = rule.substr(at + key.size(), end - at - key.size());
    ASSERT_FALSE(mode.empty());
    // The last octal digit is everyone else's: no write bit, so no process outside the seat and
    // the group can rewrite the device's firmware.
    const char others = mode.back();
    ASSERT_TRUE(others >= '0' && others <= '7') << mode;
    EXPECT_EQ((others - '0') & 2, 0) << "world-writable mode " << mode;
}

TEST(UdevRule, IdentityTextIsWhatUdevAndTheReasonLinesWrite) {
    // --help prints kBootIdText; the reason lines format the two numbers: the same text.
    EXPECT_EQ(std::string(kBootIdText), Hex4(kBootVendorId) + ":" + Hex4(kBootProductId));
}

}  // namespace
