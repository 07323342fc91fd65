// The hidapi backend on a machine where no bootloader is attached: every search comes back
// empty and the channel holds nothing; a closed channel does no I/O and does not wait.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>

#include "hid/hid_channel.h"
#include "hid/hid_report.h"
#include "link/boot_settings.h"

namespace {

TEST(HidChannelHidapi, FindWithoutTheDeviceHoldsNothing) {
    struct Case {
        const char* name;
        int vendorId;
        int productId;
    };
    const Case cases[] = {
        {"the bootloader's identity", kBootVendorId, kBootProductId},
        {"vendor above 0xFFFF", kBootVendorId + 0x10000, kBootProductId},
        {"product above 0xFFFF", kBootVendorId, kBootProductId + 0x10000},
        {"negative vendor", -1, kBootProductId},
        // 0/0 asks hidapi for every interface; only an interface with IDs 0/0 may match.
        {"zero identity", 0, 0},
    };
    CHidChannel channel;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(channel.Find(c.vendorId, c.productId, nullptr), 0);
        EXPECT_EQ(channel.IsOpen(), 0);
    }
}

TEST(HidChannelHidapi, ClosedChannelDoesNoIoAndDoesNotWait) {
    CHidChannel channel;
    channel.Close();
    channel.Close();  // any number of times
    EXPECT_EQ(channel.IsOpen(), 0);

    std::uint8_t destination[245];
    std::memset(destination, 0xA5, sizeof destination);
    const std::uint8_t frame[130] = {0x01, 0x02, 0x04};

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(channel.ReadReport(destination, sizeof destination), 0);
    EXPECT_EQ(channel.Write(frame, sizeof frame), 0);
    EXPECT_EQ(channel.Write(frame, 0), 0);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // A read on an open channel waits up to 100 ms; a closed one must not wait at all.
    EXPECT_LT(elapsed, std::chrono::milliseconds(kReadTimeoutMs));
    for (const std::uint8_t b : destination) {
        ASSERT_EQ(b, 0xA5);
    }

    // A failed search leaves it just as closed.
    EXPECT_EQ(channel.Find(kBootVendorId, kBootProductId, nullptr), 0);
    EXPECT_EQ(channel.ReadReport(destination, sizeof destination), 0);
    EXPECT_EQ(channel.Write(frame, sizeof frame), 0);
    channel.Close();
    EXPECT_EQ(channel.IsOpen(), 0);
}

}  // namespace
