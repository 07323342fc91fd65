// The Windows HID backend under Wine. Wine has no device of ours (and with winebus.sys
// disabled no HID interface at all), so the search is checked for its empty result, and the
// report I/O runs against message-mode named pipes that stand in for the device: one that the
// test writes input reports into, one that it reads the output reports from.

#include "hid/hid_channel_win32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hid/hid_report.h"

namespace {

constexpr int kVendorId = 0x04D8;
constexpr int kProductId = 0x003C;

// The HID device interface class that HidD_GetHidGuid gives on every Windows.
constexpr GUID kHidInterfaceClass = {
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

// A window of the test's own that can receive device notifications.
HWND MessageWindow() {
    static HWND window = CreateWindowExA(0, "STATIC", "hid test", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                         nullptr, nullptr, nullptr);
    return window;
}

TEST(HidLibrary, LoadsAndResolvesItsFunctions) {
    const hid_win32::HidLibrary library = hid_win32::LoadHidLibrary();
    ASSERT_NE(library.module, nullptr);
    ASSERT_NE(library.getHidGuid, nullptr);
    ASSERT_NE(library.getAttributes, nullptr);
    // The report sizes that tell the bootloader's interface from the device's others.
    EXPECT_NE(library.getPreparsedData, nullptr);
    EXPECT_NE(library.freePreparsedData, nullptr);
    EXPECT_NE(library.getCaps, nullptr);
    GUID guid{};
    library.getHidGuid(&guid);
    EXPECT_EQ(std::memcmp(&guid, &kHidInterfaceClass, sizeof guid), 0);

    CHidChannel channel;
    EXPECT_TRUE(hid_win32::LibraryReady(channel));
    EXPECT_EQ(channel.IsOpen(), 0);
}

TEST(HidSearch, FindsNothingAndHoldsNothingWithoutTheDevice) {
    struct Case {
        const char* name;
        int vendorId;
        int productId;
        const char* reason;  // the log line before "Device opened failed"
    };
    const Case cases[] = {
        {"bootloader identity", kVendorId, kProductId, "No bootloader (USB 04d8:003c) is attached"},
        {"vendor above 16 bits", kVendorId + 0x10000, kProductId,
         "No bootloader (USB 104d8:003c) is attached"},
        {"product above 16 bits", kVendorId, kProductId + 0x10000,
         "No bootloader (USB 04d8:1003c) is attached"},
        {"zero identity", 0, 0, "No bootloader (USB 0000:0000) is attached"},
    };
    ASSERT_NE(MessageWindow(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHidChannel channel;
        EXPECT_EQ(channel.FailureReason(), "");
        EXPECT_EQ(channel.Find(c.vendorId, c.productId, MessageWindow()), 0);
        EXPECT_EQ(channel.IsOpen(), 0);
        EXPECT_FALSE(hid_win32::NotificationRegistered());
        // An empty enumeration is not a failure: every setup call must have worked.
        const hid_win32::Failure failure = hid_win32::LastFailure(channel);
        EXPECT_EQ(failure.call, nullptr) << failure.call << " failed with " << failure.error;
        EXPECT_EQ(channel.FailureReason(), c.reason);
        channel.Close();
        EXPECT_EQ(channel.IsOpen(), 0);
    }
}

TEST(HidSearch, FailedCallsAreNamedWithTheirError) {
    struct Case {
        const char* name;
        hid_win32::Failure failure;
        const char* prefix;  // then, when the system has a text for the code, " (text)"
    };
    const Case cases[] = {
        {"setup API",
         {"SetupDiGetClassDevsA", ERROR_ACCESS_DENIED},
         "SetupDiGetClassDevsA failed: error 5"},
        {"opening a match",
         {"CreateFileA(write)", ERROR_SHARING_VIOLATION},
         "CreateFileA(write) failed: error 32"},
        {"setup API code",
         {"SetupDiEnumDeviceInterfaces", 0xE000020B},
         "SetupDiEnumDeviceInterfaces failed: error 0xE000020B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = hid_win32::FailureText(c.failure);
        ASSERT_EQ(text.compare(0, std::strlen(c.prefix), c.prefix), 0) << text;
        const std::string rest = text.substr(std::strlen(c.prefix));
        // Nothing, or the system's text in brackets, without its line break.
        if (!rest.empty()) {
            EXPECT_EQ(rest.compare(0, 2, " ("), 0) << text;
            EXPECT_EQ(rest.back(), ')') << text;
            EXPECT_EQ(rest.find_first_of("\r\n"), std::string::npos) << text;
        }
    }
    // The commonest codes have a system text.
    EXPECT_NE(hid_win32::FailureText({"SetupDiGetClassDevsA", ERROR_ACCESS_DENIED}).find(" ("),
              std::string::npos);
    // A code without one: the number alone.
    EXPECT_EQ(hid_win32::FailureText({"HidD_GetAttributes", 0x20001234}),
              "HidD_GetAttributes failed: error 0x20001234");
}

// The system's text in the reader's language reaches the log, the terminal and the JSON
// report, which are UTF-8: the ANSI code page's bytes of "Accès refusé." are not. The test runs
// a second time under a French locale (Wine takes the system's language from it).
TEST(HidSearch, SystemTextsAreUtf8) {
    for (const DWORD code : {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_FILE_NOT_FOUND}) {
        SCOPED_TRACE(code);
        wchar_t wide[256];
        DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, wide, 256, nullptr);
        while (length > 0 && (wide[length - 1] == L'\r' || wide[length - 1] == L'\n' ||
                              wide[length - 1] == L' ')) {
            --length;
        }
        ASSERT_GT(length, 0u);
        char expected[1024];
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), expected,
                                              sizeof expected, nullptr, nullptr);
        ASSERT_GT(bytes, 0);
        EXPECT_EQ(hid_win32::FailureText({"CreateFileA(write)", code}),
                  "CreateFileA(write) failed: error " + std::to_string(code) + " (" +
                      std::string(expected, static_cast<std::size_t>(bytes)) + ")");
    }
}

// Which failed reads and writes end the request in flight at once: those that say the device
// was removed; those that a present device can give too only once its attributes cannot be
// read either; no other.
TEST(HidIoErrors, OnlyARemovalSaysTheDeviceIsGone) {
    using hid_win32::IoErrorMeaning;
    struct Case {
        const char* name;
        DWORD error;
        IoErrorMeaning meaning;
    };
    const Case cases[] = {
        {"device not connected", ERROR_DEVICE_NOT_CONNECTED, IoErrorMeaning::Gone},
        {"device removed", ERROR_DEVICE_REMOVED, IoErrorMeaning::Gone},
        {"device does not exist", ERROR_DEV_NOT_EXIST, IoErrorMeaning::Gone},
        {"no such device", 433, IoErrorMeaning::Gone},
        {"failed transfer", ERROR_GEN_FAILURE, IoErrorMeaning::MaybeGone},
        {"invalid device state", ERROR_BAD_COMMAND, IoErrorMeaning::MaybeGone},
        {"no such device object", ERROR_FILE_NOT_FOUND, IoErrorMeaning::MaybeGone},
        {"delete pending", ERROR_ACCESS_DENIED, IoErrorMeaning::MaybeGone},
        {"read cancelled after its wait", ERROR_OPERATION_ABORTED, IoErrorMeaning::Other},
        {"semaphore time-out", ERROR_SEM_TIMEOUT, IoErrorMeaning::Other},
        {"broken pipe", ERROR_BROKEN_PIPE, IoErrorMeaning::Other},
        {"no error", ERROR_SUCCESS, IoErrorMeaning::Other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hid_win32::MeaningOfIoError(c.error), c.meaning) << c.name;
    }
}

TEST(HidClosedChannel, ReadsAndWritesNothing) {
    CHidChannel channel;
    std::uint8_t destination[245];
    std::memset(destination, 0xCC, sizeof destination);
    const std::uint8_t data[3] = {1, 2, 3};
    for (int round = 0; round < 2; ++round) {  // never opened, then closed twice
        EXPECT_EQ(channel.ReadReport(destination, sizeof destination), 0);
        EXPECT_EQ(channel.Write(data, sizeof data), 0);
        channel.Close();
    }
    for (std::uint8_t byte : destination) ASSERT_EQ(byte, 0xCC);
    EXPECT_EQ(hid_win32::LastFailure(channel).call, nullptr);  // no platform call was made
}

// Two message-mode pipes standing in for the device, adopted by the channel as its handles.
class PipeDevice : public ::testing::Test {
protected:
    void SetUp() override {
        // Names unique per process and per test: CTest may run test programs side by side.
        static int serial = 0;
        char name[96];
        std::snprintf(name, sizeof name, "\\\\.\\pipe\\zelvor-hid-%lu-%d-in", GetCurrentProcessId(),
                      ++serial);
        m_inputServer = MakePipe(name, PIPE_ACCESS_OUTBOUND, 4096);
        HANDLE readClient = OpenClient(name, GENERIC_READ | FILE_WRITE_ATTRIBUTES);
        std::snprintf(name, sizeof name, "\\\\.\\pipe\\zelvor-hid-%lu-%d-out",
                      GetCurrentProcessId(), serial);
        // No buffer on the device side: a report is taken only when the test reads it.
        m_outputServer = MakePipe(name, PIPE_ACCESS_INBOUND, OutputBufferSize());
        HANDLE writeClient = OpenClient(name, GENERIC_WRITE | FILE_READ_ATTRIBUTES);
        ASSERT_NE(readClient, INVALID_HANDLE_VALUE);
        ASSERT_NE(writeClient, INVALID_HANDLE_VALUE);
        DWORD mode = PIPE_READMODE_MESSAGE;
        ASSERT_TRUE(SetNamedPipeHandleState(readClient, &mode, nullptr, nullptr));
        m_readClient = readClient;
        hid_win32::AdoptHandles(m_channel, writeClient, readClient);
        ASSERT_EQ(m_channel.IsOpen(), 1);
    }
    void TearDown() override {
        m_channel.Close();
        CloseHandle(m_inputServer);
        CloseHandle(m_outputServer);
    }
    virtual DWORD OutputBufferSize() { return 4096; }

    static HANDLE MakePipe(const char* name, DWORD access, DWORD bufferSize) {
        return CreateNamedPipeA(name, access, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                1, bufferSize, bufferSize, 0, nullptr);
    }
    static HANDLE OpenClient(const char* name, DWORD access) {
        return CreateFileA(name, access, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    }

    // The device sends one input report.
    void SendReport(const std::uint8_t (&report)[kReportSize]) {
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(m_inputServer, report, kReportSize, &written, nullptr));
        ASSERT_EQ(written, static_cast<DWORD>(kReportSize));
    }
    // Bytes waiting for the channel's next read; a read left outstanding would take them.
    DWORD WaitingForChannel() {
        DWORD available = 0;
        EXPECT_TRUE(PeekNamedPipe(m_readClient, nullptr, 0, nullptr, &available, nullptr));
        return available;
    }
    // Every output report that the channel has written so far, each checked to be whole.
    std::vector<std::vector<std::uint8_t>> TakeReports() {
        std::vector<std::vector<std::uint8_t>> reports;
        DWORD available = 0;
        while (PeekNamedPipe(m_outputServer, nullptr, 0, nullptr, &available, nullptr) &&
               available > 0) {
            std::vector<std::uint8_t> report(kReportSize + 1);
            DWORD count = 0;
            EXPECT_TRUE(ReadFile(m_outputServer, report.data(), kReportSize + 1, &count, nullptr));
            EXPECT_EQ(count, static_cast<DWORD>(kReportSize));
            report.resize(count);
            reports.push_back(report);
        }
        return reports;
    }

    static void FillReport(std::uint8_t (&report)[kReportSize], std::uint8_t reportId,
                           std::uint8_t seed) {
        report[0] = reportId;
        for (int i = 1; i < kReportSize; ++i) report[i] = static_cast<std::uint8_t>(seed + i);
    }

    CHidChannel m_channel;
    HANDLE m_inputServer = INVALID_HANDLE_VALUE;
    HANDLE m_outputServer = INVALID_HANDLE_VALUE;
    HANDLE m_readClient = INVALID_HANDLE_VALUE;
};

TEST_F(PipeDevice, SilentDeviceReadTimesOutAndLeavesNoReadBehind) {
    std::uint8_t destination[245];
    std::memset(destination, 0xCC, sizeof destination);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m_channel.ReadReport(destination, sizeof destination), 0);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_GE(waited.count(), kReadTimeoutMs - 5);  // timer granularity
    for (std::uint8_t byte : destination) ASSERT_EQ(byte, 0xCC);

    // The cancelled read must be gone: the next report waits for the next read.
    std::uint8_t report[kReportSize];
    FillReport(report, 0x00, 0x40);
    SendReport(report);
    EXPECT_EQ(WaitingForChannel(), static_cast<DWORD>(kReportSize));
    ASSERT_EQ(m_channel.ReadReport(destination, sizeof destination), kReportDataSize);
    EXPECT_EQ(std::memcmp(destination, report + 1, kReportDataSize), 0);
}

TEST_F(PipeDevice, ReadDeliversTheDataBytesOnlyWhateverTheReportId) {
    for (const std::uint8_t reportId : {std::uint8_t{0x00}, std::uint8_t{0x5A}}) {
        SCOPED_TRACE(reportId);
        std::uint8_t report[kReportSize];
        FillReport(report, reportId, reportId);
        SendReport(report);
        std::uint8_t destination[245];
        std::memset(destination, 0xCC, sizeof destination);
        ASSERT_EQ(m_channel.ReadReport(destination, sizeof destination), kReportDataSize);
        EXPECT_EQ(std::memcmp(destination, report + 1, kReportDataSize), 0);
        for (int i = kReportDataSize; i < 245; ++i) ASSERT_EQ(destination[i], 0xCC) << i;
    }
}

TEST_F(PipeDevice, ReportArrivingDuringTheWaitIsDeliveredOnce) {
    std::uint8_t report[kReportSize];
    FillReport(report, 0x00, 0x11);
    std::thread device([&] {
        Sleep(30);
        SendReport(report);
    });
    // The report may come after a read has timed out on a loaded machine; then a later read
    // must get it, never lose it to the cancelled one.
    std::uint8_t destination[64] = {};
    int delivered = 0;
    for (int attempt = 0; attempt < 50 && delivered == 0; ++attempt) {
        delivered = m_channel.ReadReport(destination, sizeof destination);
    }
    device.join();
    ASSERT_EQ(delivered, kReportDataSize);
    EXPECT_EQ(std::memcmp(destination, report + 1, kReportDataSize), 0);
    EXPECT_EQ(m_channel.ReadReport(destination, sizeof destination), 0);  // nothing twice
}

TEST_F(PipeDevice, WritesSequencesAsPaddedReports) {
    struct Case {
        const char* name;
        int length;
        int reports;
    };
    const Case cases[] = {
        {"one byte", 1, 1},         {"one short of a report", 63, 1}, {"exactly one report", 64, 1},
        {"one byte over", 65, 2},   {"three reports", 130, 3},        {"nothing", 0, 0},
        {"negative length", -1, 0},
    };
    std::uint8_t data[130];
    for (int i = 0; i < 130; ++i) data[i] = static_cast<std::uint8_t>(0x80 + i);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m_channel.Write(data, c.length) != 0, c.reports > 0);
        const auto reports = TakeReports();
        ASSERT_EQ(static_cast<int>(reports.size()), c.reports);
        for (int r = 0; r < c.reports; ++r) {
            const std::vector<std::uint8_t>& report = reports[static_cast<std::size_t>(r)];
            ASSERT_EQ(report.size(), static_cast<std::size_t>(kReportSize));
            EXPECT_EQ(report[0], kReportId);
            for (int i = 0; i < kReportDataSize; ++i) {
                const int at = r * kReportDataSize + i;
                const std::uint8_t expected = at < c.length ? data[at] : kReportFiller;
                ASSERT_EQ(report[static_cast<std::size_t>(i + 1)], expected) << "report " << r;
            }
        }
    }
}

TEST_F(PipeDevice, UnpluggedDeviceFailsAtOnceAndDeliversNothing) {
    CloseHandle(m_inputServer);
    CloseHandle(m_outputServer);
    m_inputServer = m_outputServer = INVALID_HANDLE_VALUE;
    std::uint8_t destination[64];
    std::memset(destination, 0xCC, sizeof destination);
    const std::uint8_t data[2] = {0x01, 0x04};
    EXPECT_EQ(m_channel.ReadReport(destination, sizeof destination), 0);
    EXPECT_EQ(m_channel.Write(data, sizeof data), 0);
    for (std::uint8_t byte : destination) ASSERT_EQ(byte, 0xCC);
    EXPECT_NE(hid_win32::LastFailure(m_channel).call, nullptr);
    EXPECT_EQ(m_channel.IsOpen(), 1);  // a vanished device still counts as open until Close
}

// A write refused with a code that a removal gives too (access denied: delete pending) on a
// handle whose attributes cannot be read (a pipe has none) counts as a removal; Close forgets.
TEST_F(PipeDevice, AnAmbiguousFailureIsARemovalWhenTheAttributesAreGoneToo) {
    EXPECT_FALSE(m_channel.DeviceGone());
    HANDLE servers[2];
    HANDLE clients[2];
    for (int i = 0; i < 2; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "\\\\.\\pipe\\zelvor-hid-%lu-readonly-%d",
                      GetCurrentProcessId(), i);
        servers[i] = MakePipe(name, PIPE_ACCESS_OUTBOUND, 4096);
        clients[i] = OpenClient(name, GENERIC_READ);
        ASSERT_NE(clients[i], INVALID_HANDLE_VALUE);
    }
    CHidChannel channel;  // writes through a handle that may only read
    hid_win32::AdoptHandles(channel, clients[0], clients[1]);
    const std::uint8_t data[2] = {0x01, 0x04};
    EXPECT_EQ(channel.Write(data, sizeof data), 0);
    EXPECT_EQ(hid_win32::LastFailure(channel).error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(channel.DeviceGone());
    channel.Close();
    EXPECT_FALSE(channel.DeviceGone());
    for (HANDLE server : servers) CloseHandle(server);
}

// A device that stops taking reports: the pipe has no buffer and nobody reads it.
class StalledDevice : public PipeDevice {
protected:
    DWORD OutputBufferSize() override { return 0; }
};

TEST_F(StalledDevice, WriteGivesUpAfterItsBound) {
    const std::uint8_t data[1] = {0x42};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m_channel.Write(data, sizeof data), 0);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_GE(waited.count(), static_cast<long long>(hid_win32::kWriteTimeoutMs) - 5);
    const hid_win32::Failure failure = hid_win32::LastFailure(m_channel);
    ASSERT_NE(failure.call, nullptr);
    EXPECT_STREQ(failure.call, "WriteFile(time-out)");
}

// A frame of many reports to a device that takes none, or takes some and then stops: the
// Write gives up at the first report that does not go, so it is held for one report's bound,
// not one for each report left (16 s for the largest frame).
TEST_F(StalledDevice, MultiReportWriteGivesUpAtTheFirstStalledReport) {
    struct Case {
        const char* name;
        int length;
        int taken;  // reports the device takes before it stops taking any
    };
    const Case cases[] = {
        {"largest frame, nothing taken", 1000, 0},
        {"three reports, the first taken", 130, 1},
    };
    std::uint8_t data[1000];
    for (int i = 0; i < 1000; ++i) data[i] = static_cast<std::uint8_t>(i * 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned before = hid_win32::ReportWritesAttempted(m_channel);
        // The device reads (takes) its reports one by one, then no more.
        std::vector<std::vector<std::uint8_t>> taken;
        std::thread device([&] {
            for (int r = 0; r < c.taken; ++r) {
                std::vector<std::uint8_t> report(kReportSize + 1);
                DWORD count = 0;
                if (!ReadFile(m_outputServer, report.data(), kReportSize + 1, &count, nullptr)) {
                    break;
                }
                report.resize(count);
                taken.push_back(report);
            }
        });
        EXPECT_EQ(m_channel.Write(data, c.length), 0);
        device.join();
        // The reports it took, then exactly one more attempt: the stalled one.
        EXPECT_EQ(hid_win32::ReportWritesAttempted(m_channel) - before,
                  static_cast<unsigned>(c.taken + 1));
        const hid_win32::Failure failure = hid_win32::LastFailure(m_channel);
        ASSERT_NE(failure.call, nullptr);
        EXPECT_STREQ(failure.call, "WriteFile(time-out)");
        ASSERT_EQ(static_cast<int>(taken.size()), c.taken);
        for (int r = 0; r < c.taken; ++r) {
            const std::vector<std::uint8_t>& report = taken[static_cast<std::size_t>(r)];
            ASSERT_EQ(report.size(), static_cast<std::size_t>(kReportSize));
            EXPECT_EQ(report[0], kReportId);
            EXPECT_EQ(std::memcmp(report.data() + 1, data + r * kReportDataSize, kReportDataSize),
                      0)
                << "report " << r;
        }
    }
}

}  // namespace
