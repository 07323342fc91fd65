// The hidapi backend against HID devices of a real kernel: virtual bootloaders created through
// /dev/uhid, each with a hidraw node that hidapi finds exactly as it would a USB device's.
// Needs /dev/uhid and root, so it runs in the guest of scripts/test-kernel.sh, not under CTest.
//
// Each device is served on a thread of its own by the simulated bootloader with no bus or
// processing time, so every wait here is the backend's own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <hidapi/hidapi.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "hid/find_failure.h"
#include "hid/hid_channel.h"
#include "hid/hid_report.h"
#include "sim/uhid/hidraw_node.h"
#include "sim/uhid/uhid_bootloader.h"
#include "tests/sim/sim_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A bootloader on the kernel's HID bus for the length of one test.
class CVirtualBootloader {
public:
    CVirtualBootloader(int vendorId, int productId, const SimOptions& options = Instant(),
                       std::span<const std::uint8_t> descriptor = kBootloaderReportDescriptor)
        : m_device(SystemClock(), options) {
        static int made = 0;
        m_uniq = "zelvor-test-" + std::to_string(getpid()) + "-" + std::to_string(++made);
        m_fd = open("/dev/uhid", O_RDWR | O_CLOEXEC);
        if (m_fd < 0 || pipe(m_stop) != 0) {
            ADD_FAILURE() << "/dev/uhid: " << std::strerror(errno);
            return;
        }
        m_device.Plug(m_bus);
        m_bootloader = std::make_unique<CUhidBootloader>(m_fd, m_device);
        if (!m_bootloader->Create(
                UhidIdentity{vendorId, productId, "test bootloader", m_uniq, descriptor})) {
            ADD_FAILURE() << "UHID_CREATE2: " << std::strerror(m_bootloader->Error());
            return;
        }
        m_server =
            std::thread([this] { m_bootloader->Serve(m_stop[0], Clock::time_point::max(), {}); });
        // uhid adds the device from a worker: its node comes some tens of ms later.
        for (const auto until = Clock::now() + milliseconds(5000);
             m_node.empty() && Clock::now() < until;) {
            m_node = FindHidrawNode(m_uniq);
            std::this_thread::sleep_for(milliseconds(5));
        }
        EXPECT_FALSE(m_node.empty()) << "no hidraw node for " << m_uniq;
    }
    ~CVirtualBootloader() {
        Stop();
        if (m_fd >= 0) close(m_fd);
        for (const int fd : m_stop) {
            if (fd >= 0) close(fd);
        }
    }

    static SimOptions Instant() {
        SimOptions options;
        options.timing = SimTiming{0, 0, 0};
        return options;
    }

    // Stops serving; the device stays on the bus until Unplug or destruction.
    void Stop() {
        if (m_server.joinable()) {
            const char byte = 1;
            EXPECT_EQ(write(m_stop[1], &byte, 1), 1);
            m_server.join();
        }
    }
    // Pulls the device: stops serving, destroys it and waits until its node has gone.
    void Unplug() {
        Stop();
        ASSERT_TRUE(m_bootloader->Destroy());
        for (const auto until = Clock::now() + milliseconds(5000);
             access(m_node.c_str(), F_OK) == 0 && Clock::now() < until;) {
            std::this_thread::sleep_for(milliseconds(5));
        }
        ASSERT_NE(access(m_node.c_str(), F_OK), 0) << m_node << " stayed";
    }

    const std::string& Node() const { return m_node; }
    std::size_t Frames() const { return m_device.RequestLog().size(); }
    // Read only after Stop: the serving thread writes them.
    const UhidCounts& Counts() const { return m_bootloader->Counts(); }

private:
    CSimBus m_bus;  // the model's own: its presence ends the uhid device
    SimDevice m_device;
    std::string m_uniq;
    int m_fd = -1;
    int m_stop[2] = {-1, -1};
    std::unique_ptr<CUhidBootloader> m_bootloader;
    std::thread m_server;
    std::string m_node;
};

// The version exchange through the channel under test: true when the device answered 1.4.
bool AskVersion(CHidChannel& channel) {
    const Bytes frame = Frame({0x01});
    if (channel.Write(frame.data(), static_cast<int>(frame.size())) == 0) return false;
    const auto answer = AnswerReader().Read(channel);
    return answer && answer->crcGood && answer->message == Bytes({1, 1, 4});
}

// The path that hidapi lists first for an identity (the system's order).
std::string FirstListed(unsigned short vendor, unsigned short product) {
    hid_device_info* list = hid_enumerate(vendor, product);
    std::string path = list != nullptr && list->path != nullptr ? list->path : "";
    hid_free_enumeration(list);
    return path;
}

TEST(HidapiOnKernel, TheFirstOfTwoMatchingDevicesInTheSystemsOrderWins) {
    CVirtualBootloader one(0x1209, 0x0001);
    CVirtualBootloader two(0x1209, 0x0001);
    const std::string first = FirstListed(0x1209, 0x0001);
    ASSERT_TRUE(first == one.Node() || first == two.Node()) << first;
    CVirtualBootloader& winner = first == one.Node() ? one : two;
    CVirtualBootloader& other = first == one.Node() ? two : one;

    CHidChannel channel;
    ASSERT_EQ(channel.Find(0x1209, 0x0001), 1);
    EXPECT_TRUE(AskVersion(channel));
    channel.Close();
    one.Stop();
    two.Stop();
    // The search lists every match (whether another updater holds it is learnt by taking its
    // lock, which opens the node for a moment), so both saw opens; only the first was spoken to.
    EXPECT_EQ(winner.Frames(), 1u);
    EXPECT_EQ(other.Frames(), 0u) << "the first match in the system's order is the one used";
}

TEST(HidapiOnKernel, ADeviceWhoseVendorOrProductDiffersIsSkipped) {
    CVirtualBootloader otherProduct(0x1209, 0x0002);
    CVirtualBootloader otherVendor(0x1208, 0x0001);
    CVirtualBootloader bootloader(0x1209, 0x0001);
    CHidChannel channel;
    struct Case {
        const char* name;
        int vendorId, productId;
        int found;
    };
    const Case cases[] = {
        {"nothing has this product", 0x1209, 0x0003, 0},
        {"vendor above 0xFFFF", 0x1209 + 0x10000, 0x0001, 0},
        {"product above 0xFFFF", 0x1209, 0x0001 + 0x10000, 0},
        {"the bootloader's identity", 0x1209, 0x0001, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(channel.Find(c.vendorId, c.productId), c.found);
        EXPECT_EQ(channel.IsOpen(), c.found);
    }
    EXPECT_TRUE(AskVersion(channel));
    channel.Close();
    for (CVirtualBootloader* device : {&otherProduct, &otherVendor, &bootloader}) {
        device->Stop();
    }
    EXPECT_EQ(bootloader.Frames(), 1u);
    for (CVirtualBootloader* device : {&otherProduct, &otherVendor}) {
        EXPECT_EQ(device->Frames(), 0u) << device->Node();
        EXPECT_EQ(device->Counts().opens, 0u) << device->Node() << " was opened";
    }
}

// An interface with the bootloader's identity whose reports are not 64 bytes each way (the
// device's keyboard, say) is passed over, listed before the bootloader or not, and named when
// it is all there is. Numbered reports of 64 bytes are the bootloader's shape: tried as before.
TEST(HidapiOnKernel, AnInterfaceWithOtherReportsIsPassedOver) {
    CVirtualBootloader other(0x1209, 0x0001, CVirtualBootloader::Instant(),
                             kOtherInterfaceReportDescriptor);
    {
        CHidChannel channel;
        EXPECT_EQ(channel.Find(0x1209, 0x0001), 0);
        EXPECT_EQ(channel.FailureReason(), NotBootloaderText(other.Node(), 8, 1));
    }
    CVirtualBootloader bootloader(0x1209, 0x0001);
    CHidChannel channel;
    // Listed: the bootloader alone.
    const std::vector<BootloaderInfo> listed = channel.Context().List(0x1209, 0x0001);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].path, bootloader.Node());
    ASSERT_EQ(channel.Find(0x1209, 0x0001), 1);
    EXPECT_TRUE(AskVersion(channel));
    channel.Close();
    other.Stop();
    bootloader.Stop();
    EXPECT_EQ(other.Counts().opens, 0u);
    EXPECT_EQ(other.Counts().outputReports, 0u);
    EXPECT_EQ(bootloader.Frames(), 1u);

    static constexpr std::uint8_t kNumbered[] = {
        0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00,
        0x75, 0x08, 0x95, 0x40, 0x09, 0x02, 0x81, 0x02, 0x09, 0x03, 0x91, 0x02, 0xC0};
    CVirtualBootloader numbered(0x1209, 0x0002, CVirtualBootloader::Instant(), kNumbered);
    CHidChannel numberedChannel;
    EXPECT_EQ(numberedChannel.Find(0x1209, 0x0002), 1);
}

// A write goes out as 65-byte output reports, report ID 0 first, which reach the device
// whole; a frame split over them is reassembled; the answer comes back as 64 data bytes.
TEST(HidapiOnKernel, ReportsCrossTheKernelWhole) {
    CVirtualBootloader bootloader(0x1209, 0x0001);
    CHidChannel channel;
    ASSERT_EQ(channel.Find(0x1209, 0x0001), 1);
    const Bytes version = Frame({0x01});
    Bytes sequence(130 - version.size(), 0xFF);  // idle bytes, then the frame across reports
    sequence.insert(sequence.end(), version.begin(), version.end());
    ASSERT_EQ(channel.Write(sequence.data(), static_cast<int>(sequence.size())), 1);

    std::uint8_t report[245];
    std::memset(report, 0xA5, sizeof report);
    const auto until = Clock::now() + milliseconds(5000);
    int got = 0;
    while (got == 0 && Clock::now() < until) {
        got = channel.ReadReport(report, sizeof report);
    }
    ASSERT_EQ(got, kReportDataSize);
    Bytes expected = Frame({0x01, 0x01, 0x04});
    expected.resize(kReportDataSize, 0xFF);
    EXPECT_EQ(Bytes(report, report + kReportDataSize), expected);
    EXPECT_EQ(report[kReportDataSize], 0xA5) << "64 bytes delivered, no more";
    channel.Close();
    bootloader.Stop();
    const UhidCounts& counts = bootloader.Counts();
    EXPECT_EQ(counts.outputReports, 3u);
    EXPECT_EQ(counts.reportIdRestored, 0u) << "hidraw passes the report ID on";
    EXPECT_EQ(counts.outputIgnored, 0u);
    EXPECT_EQ(counts.inputReports, 1u);
}

TEST(HidapiOnKernel, AReadWaits100MsWhenTheDeviceSaysNothing) {
    SimOptions silent = CVirtualBootloader::Instant();
    silent.faults.silent = true;
    CVirtualBootloader bootloader(0x1209, 0x0001, silent);
    CHidChannel channel;
    ASSERT_EQ(channel.Find(0x1209, 0x0001), 1);
    const Bytes version = Frame({0x01});
    ASSERT_EQ(channel.Write(version.data(), static_cast<int>(version.size())), 1);
    auto shortest = Clock::duration::max();
    for (int i = 0; i < 3; ++i) {
        std::uint8_t report[64];
        std::memset(report, 0xA5, sizeof report);
        const auto start = Clock::now();
        EXPECT_EQ(channel.ReadReport(report, sizeof report), 0);
        const auto waited = Clock::now() - start;
        EXPECT_GE(waited, milliseconds(kReadTimeoutMs));
        shortest = std::min(shortest, waited);
        EXPECT_EQ(report[0], 0xA5);
        EXPECT_EQ(report[63], 0xA5);
        EXPECT_FALSE(channel.DeviceGone()) << "silent, not gone";
    }
    // A busy machine can stretch any one wait, never all of them tenfold.
    EXPECT_LT(shortest, milliseconds(10 * kReadTimeoutMs)) << "bounded";
    EXPECT_EQ(bootloader.Frames(), 1u) << "the device took the request and kept quiet";
}

// Pulled out while open: the channel still counts as open, its I/O fails without waiting, and
// whichever of a read or a write finds it so says that the device is gone.
TEST(HidapiOnKernel, IoOnARemovedDeviceFailsAtOnceAndSaysSo) {
    struct Case {
        const char* name;
        bool readFirst;
    };
    const Case cases[] = {{"a read finds it", true}, {"a write finds it", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVirtualBootloader bootloader(0x1209, 0x0001);
        CHidChannel channel;
        ASSERT_EQ(channel.Find(0x1209, 0x0001), 1);
        ASSERT_TRUE(AskVersion(channel));
        EXPECT_FALSE(channel.DeviceGone()) << "answered: there";
        bootloader.Unplug();

        // The first read or write after the unplug says the device is gone.
        const Bytes version = Frame({0x01});
        std::uint8_t report[64];
        std::memset(report, 0xA5, sizeof report);
        for (int step = 0; step < 2; ++step) {
            if ((step == 0) == c.readFirst) {
                EXPECT_EQ(channel.ReadReport(report, sizeof report), 0);
            } else {
                EXPECT_EQ(channel.Write(version.data(), static_cast<int>(version.size())), 0);
            }
            EXPECT_TRUE(channel.DeviceGone()) << "after step " << step;
        }
        // A read that waited would take its 100 ms every time, however idle the machine; one
        // that fails at once may be delayed by a busy machine now and then, but not every time.
        auto shortestWrite = Clock::duration::max();
        auto shortestRead = Clock::duration::max();
        for (int i = 0; i < 5; ++i) {
            auto start = Clock::now();
            EXPECT_EQ(channel.Write(version.data(), static_cast<int>(version.size())), 0);
            shortestWrite = std::min(shortestWrite, Clock::now() - start);
            start = Clock::now();
            EXPECT_EQ(channel.ReadReport(report, sizeof report), 0);
            shortestRead = std::min(shortestRead, Clock::now() - start);
        }
        EXPECT_LT(shortestWrite, milliseconds(kReadTimeoutMs));
        EXPECT_LT(shortestRead, milliseconds(kReadTimeoutMs));
        EXPECT_EQ(report[0], 0xA5);
        EXPECT_EQ(channel.IsOpen(), 1) << "open until closed";
        channel.Close();
        EXPECT_FALSE(channel.DeviceGone());
        EXPECT_EQ(channel.Find(0x1209, 0x0001), 0);
    }
}

}  // namespace
