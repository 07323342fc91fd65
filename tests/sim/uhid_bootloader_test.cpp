// The uhid transport of the simulated bootloader, with this test in the kernel's place: the
// bootloader gets one end of a SOCK_SEQPACKET socket pair, which carries one struct uhid_event
// per message as /dev/uhid does, and the test reads what it creates and sends and writes the
// events that the kernel would. The real kernel's side is tested in the guest (tests/kernel/).

#include "sim/uhid/uhid_bootloader.h"

#include <gtest/gtest.h>
#include <linux/uhid.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "sim/uhid/hidraw_node.h"
#include "sim/uhid/request_log_line.h"
#include "sim/uhid/uhid_report_descriptor.h"
#include "tests/sim/sim_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for any answer on a loaded machine; only a failing test waits it out.
constexpr int kEventWaitMs = 5000;

SimOptions Instant() {
    SimOptions options;
    options.timing = SimTiming{0, 0, 0};
    return options;
}

class UhidBootloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
        bootloaderEnd = pair[0];
        kernel = pair[1];
        ASSERT_EQ(pipe(stopPipe), 0);
    }
    void TearDown() override {
        Stop();
        for (const int fd : {bootloaderEnd, kernel, stopPipe[0], stopPipe[1]}) {
            if (fd >= 0) close(fd);
        }
    }

    // Creates the device (the CREATE2 event is read and kept) and serves it on a thread.
    void Start(const SimOptions& options, Clock::time_point deadline = Clock::time_point::max()) {
        device.emplace(SystemClock(), options);
        device->Plug(bus);
        bootloader.emplace(bootloaderEnd, *device);
        ASSERT_TRUE(bootloader->Create(UhidIdentity{0x1209, 0x0001, "test bootloader", "u-1"}));
        created = NextEvent();
        ASSERT_TRUE(created.has_value());
        server = std::thread([this, deadline] {
            end = bootloader->Serve(stopPipe[0], deadline,
                                    [this](const SimRequestRecord& r) { requests.push_back(r); });
        });
    }
    void Stop() {
        if (server.joinable()) {
            const char byte = 1;
            ASSERT_EQ(write(stopPipe[1], &byte, 1), 1);
            server.join();
        }
    }
    // Waits for the bootloader to end by itself.
    void Join() { server.join(); }

    void Send(const uhid_event& event) {
        ASSERT_EQ(write(kernel, &event, sizeof event), static_cast<ssize_t>(sizeof event));
    }
    void SendSimple(std::uint32_t type) {
        uhid_event event{};
        event.type = type;
        Send(event);
    }
    // An output report event of size bytes: data as given, 0xFF after it.
    void SendOutput(const Bytes& data, std::size_t size, std::uint8_t rtype = UHID_OUTPUT_REPORT) {
        uhid_event event{};
        event.type = UHID_OUTPUT;
        std::memset(event.u.output.data, 0xFF, size);
        std::memcpy(event.u.output.data, data.data(), std::min(data.size(), size));
        event.u.output.size = static_cast<std::uint16_t>(size);
        event.u.output.rtype = rtype;
        Send(event);
    }
    std::optional<uhid_event> NextEvent(int waitMs = kEventWaitMs) {
        pollfd fd{kernel, POLLIN, 0};
        if (poll(&fd, 1, waitMs) != 1) return std::nullopt;
        uhid_event event{};
        if (read(kernel, &event, sizeof event) <= 0) return std::nullopt;
        return event;
    }
    // Reads input reports until an answer frame ends; nullopt when none comes.
    std::optional<AnswerReader::Answer> NextAnswer() {
        AnswerReader reader;
        for (;;) {
            const auto event = NextEvent();
            if (!event || event->type != UHID_INPUT2) {
                ADD_FAILURE() << "expected an input report";
                return std::nullopt;
            }
            EXPECT_EQ(event->u.input2.size, 64);
            if (reader.Feed(event->u.input2.data, 64)) {
                const auto size = static_cast<std::uint32_t>(reader.current.size());
                const bool good =
                    size >= 3 && Crc16(reader.current.data(), size - 2) ==
                                     (reader.current[size - 2] | reader.current[size - 1] << 8);
                return AnswerReader::Answer{Bytes(reader.current.begin(), reader.current.end() - 2),
                                            good};
            }
        }
    }

    int bootloaderEnd = -1;
    int kernel = -1;
    int stopPipe[2] = {-1, -1};
    CSimBus bus;  // the model's own: before the device, which unplugs from it
    std::optional<SimDevice> device;
    std::optional<CUhidBootloader> bootloader;
    std::optional<uhid_event> created;
    std::thread server;
    UhidEnd end = UhidEnd::KernelError;
    std::vector<SimRequestRecord> requests;  // written by the server thread until it is joined
};

// The descriptor's items as (prefix byte with its size bits cleared, value).
std::vector<std::pair<std::uint8_t, std::uint32_t>> Items(const std::uint8_t* data, int size) {
    std::vector<std::pair<std::uint8_t, std::uint32_t>> items;
    for (int i = 0; i < size;) {
        const int length = (data[i] & 3) == 3 ? 4 : data[i] & 3;
        std::uint32_t value = 0;
        for (int b = 0; b < length; ++b) value |= std::uint32_t{data[i + 1 + b]} << (8 * b);
        items.emplace_back(static_cast<std::uint8_t>(data[i] & 0xFC), value);
        i += 1 + length;
    }
    return items;
}

TEST_F(UhidBootloaderTest, CreatesAUsbDeviceWithOneVendorInputAndOutputReportOf64Bytes) {
    Start(Instant());
    ASSERT_EQ(created->type, UHID_CREATE2);
    const uhid_create2_req& c = created->u.create2;
    EXPECT_EQ(c.bus, BUS_USB);
    EXPECT_EQ(c.vendor, 0x1209u);
    EXPECT_EQ(c.product, 0x0001u);
    EXPECT_STREQ(reinterpret_cast<const char*>(c.name), "test bootloader");
    EXPECT_STREQ(reinterpret_cast<const char*>(c.uniq), "u-1");
    ASSERT_EQ(c.rd_size, sizeof kBootloaderReportDescriptor);
    EXPECT_EQ(std::memcmp(c.rd_data, kBootloaderReportDescriptor, c.rd_size), 0);

    // Walk the descriptor as a host would: the global state at each main item.
    std::uint32_t usagePage = 0, reportSize = 0, reportCount = 0;
    int inputs = 0, outputs = 0, collections = 0;
    for (const auto& [item, value] : Items(c.rd_data, c.rd_size)) {
        switch (item) {
            case 0x04:
                usagePage = value;
                break;
            case 0x74:
                reportSize = value;
                break;
            case 0x94:
                reportCount = value;
                break;
            case 0x84:
                ADD_FAILURE() << "a report ID item: reports would be numbered";
                break;
            case 0xA0:
                ++collections;
                EXPECT_EQ(value, 1u) << "an application collection";
                break;
            case 0x80:
            case 0x90:
                ++(item == 0x80 ? inputs : outputs);
                EXPECT_EQ(usagePage, 0xFF00u) << "vendor-defined";
                EXPECT_EQ(reportSize * reportCount, 64u * 8u) << "64 bytes";
                break;
            default:
                break;
        }
    }
    EXPECT_EQ(collections, 1);
    EXPECT_EQ(inputs, 1);
    EXPECT_EQ(outputs, 1);
}

// hidraw hands uhid all 65 bytes of a write, report ID first; a USB driver drops the ID of
// an unnumbered report and sends 64. Both are the device's output report. Anything else is not.
TEST_F(UhidBootloaderTest, TakesOutputReportsWithAndWithoutTheirReportId) {
    Start(Instant());
    SendSimple(UHID_START);
    SendSimple(UHID_OPEN);
    const Bytes version = Frame({0x01});
    Bytes withId{0x00};
    withId.insert(withId.end(), version.begin(), version.end());
    Bytes otherId{0x05};
    otherId.insert(otherId.end(), version.begin(), version.end());
    struct Case {
        const char* name;
        Bytes data;
        std::size_t size;
        std::uint8_t rtype;
        bool answered;
    };
    const Case cases[] = {
        {.name = "65 bytes, report ID 0 first",
         .data = withId,
         .size = 65,
         .rtype = UHID_OUTPUT_REPORT,
         .answered = true},
        {.name = "64 bytes, the ID dropped",
         .data = version,
         .size = 64,
         .rtype = UHID_OUTPUT_REPORT,
         .answered = true},
        {.name = "65 bytes, another report ID",
         .data = otherId,
         .size = 65,
         .rtype = UHID_OUTPUT_REPORT,
         .answered = false},
        {.name = "63 bytes",
         .data = version,
         .size = 63,
         .rtype = UHID_OUTPUT_REPORT,
         .answered = false},
        {.name = "66 bytes",
         .data = withId,
         .size = 66,
         .rtype = UHID_OUTPUT_REPORT,
         .answered = false},
        {.name = "a feature report",
         .data = withId,
         .size = 65,
         .rtype = UHID_FEATURE_REPORT,
         .answered = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SendOutput(c.data, c.size, c.rtype);
        // An erase request after it: the first answer tells whether the case was answered.
        SendOutput(Frame({0x02}), 64);
        const auto first = NextAnswer();
        ASSERT_TRUE(first.has_value());
        EXPECT_TRUE(first->crcGood);
        EXPECT_EQ(first->message, c.answered ? Bytes({1, 1, 4}) : Bytes({2}));
        if (c.answered) {
            const auto second = NextAnswer();
            ASSERT_TRUE(second.has_value());
            EXPECT_EQ(second->message, Bytes{2});
        }
    }
    Stop();
    EXPECT_EQ(end, UhidEnd::Stopped);
    const UhidCounts& counts = bootloader->Counts();
    EXPECT_TRUE(counts.started);
    EXPECT_EQ(counts.opens, 1u);
    EXPECT_EQ(counts.outputReports, 3u + 6u) << "three cases and six erase requests";
    EXPECT_EQ(counts.reportIdRestored, 1u + 6u);
    EXPECT_EQ(counts.outputIgnored, 3u);
    EXPECT_EQ(counts.inputReports, 2u + 6u);
    ASSERT_EQ(requests.size(), 2u + 6u) << "every frame taken, in order";
    EXPECT_EQ(requests[0].command, 1);
    EXPECT_EQ(requests[1].command, 2);
    EXPECT_EQ(requests[2].command, 1);
}

// Feature reports do not exist on this device; the kernel holds the asking process until the
// reply comes, so each request is refused at once with its own id.
TEST_F(UhidBootloaderTest, RefusesReportRequestsAtOnce) {
    Start(Instant());
    struct Case {
        std::uint32_t request;
        std::uint32_t reply;
        std::uint32_t id;
    };
    for (const Case& c : {Case{UHID_GET_REPORT, UHID_GET_REPORT_REPLY, 7},
                          Case{UHID_SET_REPORT, UHID_SET_REPORT_REPLY, 8}}) {
        uhid_event event{};
        event.type = c.request;
        if (c.request == UHID_GET_REPORT) {
            event.u.get_report.id = c.id;
        } else {
            event.u.set_report.id = c.id;
        }
        Send(event);
        const auto reply = NextEvent();
        ASSERT_TRUE(reply.has_value());
        ASSERT_EQ(reply->type, c.reply);
        const std::uint32_t id = c.reply == UHID_GET_REPORT_REPLY ? reply->u.get_report_reply.id
                                                                  : reply->u.set_report_reply.id;
        const std::uint16_t err = c.reply == UHID_GET_REPORT_REPLY ? reply->u.get_report_reply.err
                                                                   : reply->u.set_report_reply.err;
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(err, EIO);
    }
    Stop();
    EXPECT_EQ(bootloader->Counts().reportRequests, 2u);
}

// Answers go out when the model has them due, not before: the erase takes its time.
TEST_F(UhidBootloaderTest, PushesEachAnswerWhenItIsDue) {
    SimOptions options = Instant();
    options.timing.eraseMs = 60;
    Start(options);
    const auto sent = Clock::now();
    SendOutput(Frame({0x02}), 64);
    const auto answer = NextAnswer();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->message, Bytes{2});
    // The model's clock counts whole milliseconds: the request's arrival may be rounded down
    // by up to one.
    EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(60 - 1));
}

// A scenario that unplugs the device: the uhid device is destroyed at the frame that finds
// it gone, and Serve ends by itself.
TEST_F(UhidBootloaderTest, DestroysTheDeviceWhenTheModelIsUnplugged) {
    SimOptions options = Instant();
    options.faults.unplugAfter = 1;
    Start(options);
    SendOutput(Frame({0x01}), 64);
    const auto answer = NextAnswer();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->message, (Bytes{1, 1, 4}));
    SendOutput(Frame({0x02}), 64);
    const auto destroyed = NextEvent();
    ASSERT_TRUE(destroyed.has_value());
    EXPECT_EQ(destroyed->type, UHID_DESTROY);
    Join();
    EXPECT_EQ(end, UhidEnd::Unplugged);
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_TRUE(bootloader->Destroy()) << "a second destroy sends nothing";
    EXPECT_FALSE(NextEvent(0).has_value());
}

TEST_F(UhidBootloaderTest, EndsAtItsDeadline) {
    const auto start = Clock::now();
    Start(Instant(), start + std::chrono::milliseconds(50));
    Join();
    EXPECT_EQ(end, UhidEnd::Deadline);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));
}

TEST_F(UhidBootloaderTest, EndsWhenTheKernelSideFails) {
    Start(Instant());
    close(kernel);
    kernel = -1;
    Join();
    EXPECT_EQ(end, UhidEnd::KernelError);
    EXPECT_NE(bootloader->Error(), 0);
}

// Each request frame reaches the sink once, as the model recorded it, damaged ones included.
TEST_F(UhidBootloaderTest, ReportsEveryFrameTheModelTook) {
    Start(Instant());
    Bytes damaged = Frame({0x02});
    damaged[2] ^= 0x01;
    SendOutput(damaged, 64);
    SendOutput(Frame({0x05}), 64);  // no answer, by its nature
    SendOutput(Frame({0x01}), 64);
    ASSERT_TRUE(NextAnswer().has_value());
    Stop();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(requests[0].crcGood);
    EXPECT_EQ(requests[0].answer, SimAnswer::Rejected);
    EXPECT_EQ(requests[1].command, 5);
    EXPECT_EQ(requests[1].answer, SimAnswer::None);
    EXPECT_EQ(requests[2].answer, SimAnswer::Answered);
}

TEST(HidrawNode, FoundByTheDevicesUniqueText) {
    CTempDir sys;
    const auto device = [&](const char* node, const char* uevent) {
        const auto dir = sys.Dir() / node / "device";
        std::filesystem::create_directories(dir);
        ASSERT_FALSE(sys.Write((std::filesystem::path(node) / "device" / "uevent").string(), uevent)
                         .empty());
    };
    device("hidraw0", "DRIVER=hid-generic\nHID_ID=0003:00001209:00000001\nHID_UNIQ=\n");
    device("hidraw1", "HID_ID=0003:00001209:00000001\nHID_UNIQ=zelvor-uhid-12\n");
    device("hidraw2", "HID_ID=0003:00001209:00000001\nHID_UNIQ=zelvor-uhid-1\n");
    std::filesystem::create_directories(sys.Dir() / "hidraw3");  // no device link yet
    struct Case {
        const char* uniq;
        const char* node;
    };
    for (const Case& c :
         {Case{"zelvor-uhid-1", "/dev/hidraw2"}, Case{"zelvor-uhid-12", "/dev/hidraw1"},
          Case{"zelvor-uhid-123", ""}, Case{"", ""}}) {
        EXPECT_EQ(FindHidrawNode(c.uniq, sys.DirText()), c.node) << c.uniq;
    }
    EXPECT_EQ(FindHidrawNode("zelvor-uhid-1", sys.Path("missing")), "");
}

TEST(RequestLogLine, SaysWhatTheDeviceMadeOfEachFrame) {
    struct Case {
        SimRequestRecord record;
        const char* line;
    };
    const Case cases[] = {
        {{1500, 3, 5, 1, 245, SimAnswer::Answered, 11, true},
         "t=0.500 command=3 name=program request=5 attempt=1 length=245 crc=good records=11 "
         "answer=answered"},
        {{1000, 1, 1, 2, 7, SimAnswer::Dropped, 0, true},
         "t=0.000 command=1 name=version request=1 attempt=2 length=7 crc=good answer=dropped"},
        {{62345, 2, 0, 0, 5, SimAnswer::Rejected, 0, false},
         "t=61.345 command=2 name=erase request=0 attempt=0 length=5 crc=bad answer=rejected"},
        {{1001, 0x42, 1, 1, 5, SimAnswer::None, 0, true},
         "t=0.001 command=66 name=unknown request=1 attempt=1 length=5 crc=good answer=none"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatRequestLine(c.record, 1000), c.line);
    }
}

}  // namespace
