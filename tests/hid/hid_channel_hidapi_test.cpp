// The hidapi backend on a machine where no bootloader is attached: every search comes back
// empty, says so, and the channel holds nothing; a closed channel does no I/O and does not
// wait. And what the backend's reasons rest on: hidapi leaves open(2)'s errno in place.

#include <hidapi/hidapi.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "hid/hid_channel.h"
#include "hid/hid_report.h"
#include "link/boot_settings.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(HidChannelHidapi, FindWithoutTheDeviceHoldsNothingAndSaysSo) {
    struct Case {
        const char* name;
        int vendorId;
        int productId;
        const char* reason;
    };
    const Case cases[] = {
        {"the bootloader's identity", kBootVendorId, kBootProductId,
         "No bootloader (USB 1209:0001) is attached"},
        {"vendor above 0xFFFF", kBootVendorId + 0x10000, kBootProductId,
         "No bootloader (USB 11209:0001) is attached"},
        {"product above 0xFFFF", kBootVendorId, kBootProductId + 0x10000,
         "No bootloader (USB 1209:10001) is attached"},
        {"negative vendor", -1, kBootProductId, "No bootloader (USB ffffffff:0001) is attached"},
        // 0/0 asks hidapi for every interface; only an interface with IDs 0/0 may match.
        {"zero identity", 0, 0, "No bootloader (USB 0000:0000) is attached"},
    };
    CHidChannel channel;
    EXPECT_EQ(channel.FailureReason(), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(channel.Find(c.vendorId, c.productId), 0);
        EXPECT_EQ(channel.IsOpen(), 0);
        EXPECT_EQ(channel.FailureReason(), c.reason);
    }
}

// The backend tells missing permission from other failures by errno after hid_open_path.
// hidapi 0.13.1 opens the node with open(2) and leaves its errno in place; a hidapi that
// changed this would turn "permission denied" into a wrong reason, so it is pinned here.
// (Only paths that cannot be opened: hidapi crashes on a path that opens but is no hidraw
// node.)
int ErrnoAfterFailedOpen(const std::string& path) {
    errno = 0;
    hid_device* device = hid_open_path(path.c_str());
    const int error = errno;
    EXPECT_EQ(device, nullptr) << path;
    if (device != nullptr) hid_close(device);
    return error;
}

TEST(HidapiBehaviour, FailedOpenLeavesErrnoOfOpen) {
    CTempDir dir;
    ASSERT_FALSE(dir.Dir().empty());
    struct Case {
        const char* name;
        std::string path;
        int error;
    };
    const Case cases[] = {
        {"no such node", dir.Path("hidraw9"), ENOENT},
        {"a directory", dir.DirText(), EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrnoAfterFailedOpen(c.path), c.error);
    }
}

TEST(HidapiBehaviour, FailedOpenWithoutPermissionLeavesEacces) {
    // A node only its owner may use, as /dev/hidraw* is without the udev rule.
    CTempDir dir;
    const std::string node = dir.Write("hidraw0", "");
    ASSERT_FALSE(node.empty());
    ASSERT_EQ(chmod(node.c_str(), 0600), 0);
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(node.c_str(), 0000), 0);
        EXPECT_EQ(ErrnoAfterFailedOpen(node), EACCES);
        return;
    }
    // root opens anything: try as nobody, in a child. The directory must let nobody through
    // to the node.
    ASSERT_EQ(chmod(dir.Dir().c_str(), 0711), 0);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        errno = 0;
        hid_device* device = hid_open_path(node.c_str());
        _exit(device == nullptr ? errno : 101);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), EACCES) << "100: could not become nobody; 101: it opened";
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
    EXPECT_EQ(channel.Find(kBootVendorId, kBootProductId), 0);
    EXPECT_EQ(channel.ReadReport(destination, sizeof destination), 0);
    EXPECT_EQ(channel.Write(frame, sizeof frame), 0);
    channel.Close();
    EXPECT_EQ(channel.IsOpen(), 0);
}

}  // namespace
