// What names a board: the USB port chain read from a Linux sysfs path (the location that stays
// the same when a board is replugged into the same socket), the line that names a board in the
// log, and the reason line when the board asked for is not attached.

#include <gtest/gtest.h>

#include <string>

#include "hid/board_choice.h"
#include "hid/bootloader_info.h"
#include "hid/usb_port_chain.h"

namespace {

TEST(UsbPortChain, IsTheDeviceNameNearestTheInterface) {
    struct Case {
        const char* name;
        const char* sysfs;
        const char* location;
    };
    const Case cases[] = {
        {"behind a hub",
         "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.4/1-1.4:1.0/0003:1209:0001.0005",
         "1-1.4"},
        {"on a root port",
         "/sys/devices/pci0000:00/0000:00:14.0/usb3/3-2/3-2:1.0/0003:1209:0001.0001", "3-2"},
        {"two hubs deep", "/sys/devices/platform/x/usb2/2-1/2-1.3/2-1.3.7/2-1.3.7:1.2/0003:1.0",
         "2-1.3.7"},
        {"uhid", "/sys/devices/virtual/misc/uhid/0003:1209:0001.0007", "unknown"},
        {"empty", "", "unknown"},
        {"not a chain", "/sys/devices/usb1/1-/1-.2/-1/a-1/1-1x", "unknown"},
        {"a trailing dot", "/sys/devices/usb1/1-1./1-1..2", "unknown"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UsbPortChain(c.sysfs), c.location) << c.name;
    }
}

TEST(BoardValues, NameTheBoardAndWhatWasAskedFor) {
    EXPECT_EQ(DescribeBoard({"/dev/hidraw3", "0042", "1-1.4", false}),
              "/dev/hidraw3, serial 0042, location 1-1.4");
    EXPECT_EQ(DescribeBoard({"/dev/hidraw5", "", "unknown", true}),
              "/dev/hidraw5, serial -, location unknown");
    struct Case {
        BoardChoice choice;
        const char* missing;
    };
    const Case cases[] = {
        {BoardChoice::ByPath("/dev/hidraw9"), "The bootloader at /dev/hidraw9 is not attached"},
        {BoardChoice::BySerial("0042"), "The bootloader with serial 0042 is not attached"},
        {BoardChoice::ByLocation("1-1.4"), "The bootloader at location 1-1.4 is not attached"},
        {BoardChoice::First(), "A bootloader is not attached"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.choice.MissingText(), c.missing);
    }
}

}  // namespace
