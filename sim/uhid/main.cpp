// zelvor-uhid-bootloader: the simulated bootloader served through Linux's /dev/uhid, so that
// the kernel's HID stack gives it a real hidraw node and the unmodified updater programs find
// and update it as they would the USB device. Needs the uhid module and access to /dev/uhid
// (root, usually).

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/link_platform.h"
#include "sim/sim_device.h"
#include "sim/sim_framing.h"
#include "sim/sim_scenarios.h"
#include "sim/uhid/hidraw_node.h"
#include "sim/uhid/request_log_line.h"
#include "sim/uhid/uhid_bootloader.h"
#include "sim/uhid/uhid_report_descriptor.h"

namespace {

// Scenarios of the device's interfaces rather than of the bootloader's behaviour: beside the
// bootloader (a healthy one), or instead of it, an interface with the bootloader's USB identity
// whose reports are not the bootloader's (kOtherInterfaceReportDescriptor), created first so
// that a search meets it first. It never answers.
struct InterfaceScenario {
    const char* name;
    bool bootloader;
    const char* description;
};
constexpr InterfaceScenario kInterfaceScenarios[] = {
    {"other-interface-first", true,
     "another interface with the same USB identity but 8-byte reports, then the bootloader"},
    {"other-interface-only", false,
     "only an interface with the same USB identity but 8-byte reports"},
};

constexpr int kExitUsage = 2;
constexpr int kExitFailed = 1;
// The kernel adds the hidraw node within milliseconds of the device; the wait allows for a
// loaded machine, and the node is looked for often enough to be found soon after it appears,
// without a busy loop.
constexpr auto kNodeWait = std::chrono::seconds(5);
constexpr auto kNodeLookPeriod = std::chrono::milliseconds(5);

int g_stopPipe[2] = {-1, -1};

// The system's text for an error number. One thread: strerror's shared buffer has no other
// user.
const char* ErrorText(int error) {
    return std::strerror(error);  // NOLINT(concurrency-mt-unsafe)
}

void OnStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = write(g_stopPipe[1], &byte, 1);
}

void PrintUsage(std::FILE* stream) {
    std::fprintf(stream,
                 "usage: zelvor-uhid-bootloader [--log FILE] [--exit-after SECONDS]\n"
                 "                              [--crc-range START:LENGTH] [--serial TEXT]\n"
                 "                              [SCENARIO]\n"
                 "Serves the simulated bootloader (USB %04x:%04x) through /dev/uhid: the kernel\n"
                 "gives it a hidraw node, and the updater finds and updates it as it would the\n"
                 "device. Needs the uhid module and access to /dev/uhid. Ends on Ctrl-C, on\n"
                 "SIGTERM, after --exit-after, or when the scenario unplugs the device; then\n"
                 "prints the device's flash CRC and what it received.\n"
                 "  --log FILE           one line per request frame: its time (ms since the\n"
                 "                       start), command, length, CRC good or bad, answered or\n"
                 "                       not\n"
                 "  --exit-after SECONDS remove the device after this long\n"
                 "  --serial TEXT        the device's serial number (default zelvor-uhid-PID);\n"
                 "                       each bootloader running at once needs its own\n"
                 "  --crc-range S:L      the range of the final flash CRC (default: the whole\n"
                 "                       program flash), e.g. the start and length that\n"
                 "                       zelvor-hexinfo prints for the firmware file\n"
                 "SCENARIO (default ok):\n",
                 kBootVendorId, kBootProductId);
    for (const SimScenario& scenario : SimScenarios()) {
        if (scenario.plugged) {
            std::fprintf(stream, "  %-20s %s\n", scenario.name, scenario.description);
        }
    }
    for (const InterfaceScenario& scenario : kInterfaceScenarios) {
        std::fprintf(stream, "  %-20s %s\n", scenario.name, scenario.description);
    }
}

struct Options {
    const SimScenario* scenario = nullptr;
    const InterfaceScenario* interfaces = nullptr;  // null: the bootloader alone
    std::string logPath;
    std::string serial;  // empty: one made from the process ID
    double exitAfterSeconds = -1;
    std::uint32_t crcStart = SimDevice::kFlashBase;
    std::uint32_t crcLength = SimDevice::kFlashSize;
};

bool ParseNumber(const char* text, unsigned long long limit, unsigned long long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, 0);
    return errno == 0 && end != text && *end == '\0' && value <= limit;
}

// False (with the reason on stderr) when the command line is not one of ours.
bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--log" && hasValue) {
            options.logPath = argv[++i];
        } else if (arg == "--serial" && hasValue && argv[i + 1][0] != '\0') {
            options.serial = argv[++i];
        } else if (arg == "--exit-after" && hasValue) {
            char* end = nullptr;
            options.exitAfterSeconds = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || !(options.exitAfterSeconds > 0)) {
                std::fprintf(stderr, "--exit-after takes a number of seconds above 0\n");
                return false;
            }
        } else if (arg == "--crc-range" && hasValue) {
            const std::string range = argv[++i];
            const auto colon = range.find(':');
            unsigned long long start = 0;
            unsigned long long length = 0;
            if (colon == std::string::npos ||
                !ParseNumber(range.substr(0, colon).c_str(), 0xFFFFFFFF, start) ||
                !ParseNumber(range.substr(colon + 1).c_str(), 0x01000000, length)) {
                std::fprintf(stderr, "--crc-range takes START:LENGTH, e.g. 0x9D000000:0xC800\n");
                return false;
            }
            options.crcStart = static_cast<std::uint32_t>(start);
            options.crcLength = static_cast<std::uint32_t>(length);
        } else if (arg.rfind("--", 0) != 0 && options.scenario == nullptr) {
            for (const InterfaceScenario& scenario : kInterfaceScenarios) {
                if (arg == scenario.name) {
                    options.interfaces = &scenario;
                }
            }
            options.scenario = FindSimScenario(options.interfaces != nullptr ? "ok" : arg);
            if (options.scenario == nullptr || !options.scenario->plugged) {
                std::fprintf(stderr,
                             "%s is not a scenario this program serves (to try the updater "
                             "without a device, start no bootloader)\n",
                             arg.c_str());
                return false;
            }
        } else {
            std::fprintf(stderr, "%s: unknown option or missing value\n", arg.c_str());
            return false;
        }
    }
    if (options.scenario == nullptr) {
        options.scenario = FindSimScenario("ok");
    }
    return true;
}

const char* EndText(UhidEnd end) {
    switch (end) {
        case UhidEnd::Stopped:
            return "stopped";
        case UhidEnd::Deadline:
            return "exit-after";
        case UhidEnd::Unplugged:
            return "unplugged";
        case UhidEnd::KernelError:
            break;
    }
    return "kernel error";
}

void PrintSummary(UhidEnd end, const CUhidBootloader& bootloader, const SimDevice& device,
                  const Options& options) {
    std::vector<std::uint8_t> flash(options.crcLength);
    device.ReadMemory(options.crcStart, flash.data(), options.crcLength);
    const std::uint16_t crc = SimCrc16(0, flash.data(), options.crcLength);
    int answer[4] = {};
    int crcBad = 0;
    int byCommand[6] = {};  // version, erase, program, crc, silent, other
    const auto log = device.RequestLog();
    for (const SimRequestRecord& record : log) {
        ++answer[static_cast<int>(record.answer)];
        crcBad += record.crcGood ? 0 : 1;
        ++byCommand[record.command >= 1 && record.command <= 5 ? record.command - 1 : 5];
    }
    const UhidCounts& counts = bootloader.Counts();
    std::printf("end: %s", EndText(end));
    if (end == UhidEnd::KernelError) {
        std::printf(" (%s)", ErrorText(bootloader.Error()));
    }
    std::printf("\nflash crc: 0x%04X over 0x%08X+0x%08X\n", crc, options.crcStart,
                options.crcLength);
    std::printf("frames: %zu: answered %d, dropped %d, none %d, rejected %d (crc bad %d)\n",
                log.size(), answer[static_cast<int>(SimAnswer::Answered)],
                answer[static_cast<int>(SimAnswer::Dropped)],
                answer[static_cast<int>(SimAnswer::None)],
                answer[static_cast<int>(SimAnswer::Rejected)], crcBad);
    std::printf("commands: version %d, erase %d, program %d, crc %d, silent %d, other %d\n",
                byCommand[0], byCommand[1], byCommand[2], byCommand[3], byCommand[4], byCommand[5]);
    std::printf("reports: out %llu (without report ID %llu, ignored %llu), in %llu; opened %llu\n",
                static_cast<unsigned long long>(counts.outputReports),
                static_cast<unsigned long long>(counts.reportIdRestored),
                static_cast<unsigned long long>(counts.outputIgnored),
                static_cast<unsigned long long>(counts.inputReports),
                static_cast<unsigned long long>(counts.opens));
}

// The hidraw node of the device created with uniq, waited for as uhid adds it; "" (with the
// reason on stderr) when none came.
std::string WaitForNode(const std::string& uniq) {
    std::string node;
    const auto nodeDeadline = std::chrono::steady_clock::now() + kNodeWait;
    while ((node = FindHidrawNode(uniq)).empty() &&
           std::chrono::steady_clock::now() < nodeDeadline) {
        std::this_thread::sleep_for(kNodeLookPeriod);
    }
    if (node.empty()) {
        std::fprintf(stderr,
                     "no hidraw node appeared for the device within 5 s (the kernel needs the "
                     "hid-generic driver and hidraw)\n");
    }
    return node;
}

// The interface of kInterfaceScenarios: the bootloader's identity, kOtherInterfaceReportDescriptor,
// a silent model behind it, served on a thread of its own until the stop pipe is readable.
class COtherInterface {
public:
    COtherInterface() : m_device(SystemClock(), SilentOptions()) {}
    ~COtherInterface() {
        if (m_server.joinable()) {
            OnStopSignal(0);
            m_server.join();
        }
        m_uhid.reset();  // destroys the device before its descriptor closes
        if (m_fd >= 0) close(m_fd);
    }
    COtherInterface(const COtherInterface&) = delete;
    COtherInterface& operator=(const COtherInterface&) = delete;

    bool Start(std::chrono::steady_clock::time_point deadline) {
        m_fd = open("/dev/uhid", O_RDWR | O_CLOEXEC);
        if (m_fd < 0) {
            std::fprintf(stderr, "/dev/uhid: %s\n", ErrorText(errno));
            return false;
        }
        m_device.Plug(m_bus);
        m_uhid = std::make_unique<CUhidBootloader>(m_fd, m_device);
        UhidIdentity identity;
        identity.name = "Zelvor other interface (uhid)";
        identity.uniq = "zelvor-uhid-" + std::to_string(getpid()) + "-other";
        identity.descriptor = kOtherInterfaceReportDescriptor;
        if (!m_uhid->Create(identity)) {
            std::fprintf(stderr, "UHID_CREATE2: %s\n", ErrorText(m_uhid->Error()));
            return false;
        }
        m_node = WaitForNode(identity.uniq);
        if (m_node.empty()) {
            return false;
        }
        m_server = std::thread([this, deadline] {
            m_end = m_uhid->Serve(g_stopPipe[0], deadline, {});
            m_uhid->Destroy();
        });
        return true;
    }
    // Until the stop pipe is readable or the deadline has passed.
    UhidEnd Wait() {
        if (m_server.joinable()) m_server.join();
        return m_end;
    }
    const std::string& Node() const { return m_node; }
    // After Wait.
    void PrintSummary() const {
        const UhidCounts& counts = m_uhid->Counts();
        std::printf("other interface: %s, output reports %llu, opened %llu\n", m_node.c_str(),
                    static_cast<unsigned long long>(counts.outputReports),
                    static_cast<unsigned long long>(counts.opens));
    }

private:
    static SimOptions SilentOptions() {
        SimOptions options;
        options.faults.silent = true;
        return options;
    }

    CSimBus m_bus;  // the model's own: its presence keeps the uhid device
    SimDevice m_device;
    int m_fd = -1;
    std::unique_ptr<CUhidBootloader> m_uhid;
    std::thread m_server;
    std::string m_node;
    UhidEnd m_end = UhidEnd::Stopped;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        PrintUsage(stdout);
        return 0;
    }
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        PrintUsage(stderr);
        return kExitUsage;
    }
    std::FILE* log = nullptr;
    if (!options.logPath.empty()) {
        log = std::fopen(options.logPath.c_str(), "w");
        if (log == nullptr) {
            std::fprintf(stderr, "%s: %s\n", options.logPath.c_str(), ErrorText(errno));
            return kExitFailed;
        }
    }
    const int uhid = open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (uhid < 0) {
        std::fprintf(stderr,
                     "/dev/uhid: %s (it needs the uhid module, and root or access to the node)\n",
                     ErrorText(errno));
        return kExitFailed;
    }
    if (pipe2(g_stopPipe, O_CLOEXEC) != 0) {
        std::perror("pipe");
        return kExitFailed;
    }
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    auto deadline = std::chrono::steady_clock::time_point::max();
    if (options.exitAfterSeconds > 0) {
        deadline = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(options.exitAfterSeconds));
    }
    // The other interface comes first, and is on the bus before the bootloader is created, so
    // that a search meets it first.
    COtherInterface other;
    if (options.interfaces != nullptr) {
        if (!other.Start(deadline)) {
            return kExitFailed;
        }
        if (!options.interfaces->bootloader) {
            std::printf("ready: %s (USB %04x:%04x, scenario %s)\n", other.Node().c_str(),
                        kBootVendorId, kBootProductId, options.interfaces->name);
            std::fflush(stdout);
            const UhidEnd end = other.Wait();
            std::printf("end: %s\n", EndText(end));
            other.PrintSummary();
            return end == UhidEnd::KernelError ? kExitFailed : 0;
        }
    }

    SimOptions simOptions;
    options.scenario->apply(simOptions);
    // The model's own bus: its presence (a scenario's unplug) is what ends the uhid device.
    CSimBus bus;
    SimDevice device(SystemClock(), simOptions);
    device.Plug(bus);
    const std::uint32_t startMs = SystemClock().NowMs();

    CUhidBootloader bootloader(uhid, device);
    UhidIdentity identity;
    // The kernel gives the unique text as the device's serial number; the node is found by it.
    identity.uniq =
        options.serial.empty() ? "zelvor-uhid-" + std::to_string(getpid()) : options.serial;
    if (!bootloader.Create(identity)) {
        std::fprintf(stderr, "UHID_CREATE2: %s\n", ErrorText(bootloader.Error()));
        return kExitFailed;
    }
    const std::string node = WaitForNode(identity.uniq);
    if (node.empty()) {
        return kExitFailed;
    }
    // The log's t=0 on the system's monotonic clock, so that a test can place its own events
    // (the updater's start) on the log's time line.
    std::printf("started: %u ms on the monotonic clock (the log's t=0)\n", startMs);
    std::printf("ready: %s (USB %04x:%04x, scenario %s)\n", node.c_str(), kBootVendorId,
                kBootProductId,
                options.interfaces != nullptr ? options.interfaces->name : options.scenario->name);
    std::fflush(stdout);

    const UhidEnd end =
        bootloader.Serve(g_stopPipe[0], deadline, [log, startMs](const SimRequestRecord& record) {
            if (log != nullptr) {
                std::fprintf(log, "%s\n", FormatRequestLine(record, startMs).c_str());
                std::fflush(log);
            }
        });
    bootloader.Destroy();
    PrintSummary(end, bootloader, device, options);
    if (options.interfaces != nullptr) {
        OnStopSignal(0);  // the bootloader may have gone by itself (unplugged)
        other.Wait();
        other.PrintSummary();
    }
    if (log != nullptr) {
        std::fclose(log);
    }
    close(uhid);
    return end == UhidEnd::KernelError ? kExitFailed : 0;
}
