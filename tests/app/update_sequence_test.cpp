// The update sequence end to end: the real link and its worker thread against the simulated
// bootloader, on a virtual clock, with a recorder in place of the window.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/update_sequence.h"
#include "checksum/crc16.h"
#include "firmware/hex_file.h"
#include "link/boot_protocol.h"
#include "link/boot_settings.h"
#include "sim/sim_device.h"
#include "sim/sim_hid_context.h"
#include "sim/virtual_clock.h"
#include "tests/app/sequence_recorder.h"
#include "tests/support/temp_dir.h"
#include "tools/hexgen/hex_builder.h"
#include "tools/hexgen/synthetic_firmware.h"

namespace {

using Outcome = CUpdateSequence::Outcome;
using Lines = std::vector<std::string>;

const char kNoResponse[] = "No Response from the device. Operation failed";
const char kCloseRefused[] =
    "The update is running; closing now would leave the device without firmware";
// The simulated bootloader has the build's identity.
const std::string kNoBootloader =
    std::string("No bootloader (USB ") + kBootIdText + ") is attached";

Lines Join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The firmware file's folder reads DIR/ in the timelines, the line with its size, range and
// CRC kFirmwareLine, a verification's CRC line kCrcLine (the terminal tool's tests check both
// texts whole).
const char kFirmwareLine[] = "Firmware: ...";
const char kCrcLine[] = "Device CRC ...";
const Lines kOpened = {"[exec off]",
                       "Loading Hex file...",
                       "Hex file loaded successfully",
                       "Firmware file: DIR/Zelvor_Ver121_Main.hex",
                       kFirmwareLine,
                       "Open Device...",
                       "Device opened successfully",
                       "Board: sim:1, serial -, location unknown",
                       "Connecting Device..."};
const Lines kConnected = {"Device connected successfully", "Bootloader Firmware Version: 1.4",
                          "[exec on]"};
const Lines kErasing = {"[exec off]", "[cancel off]", "Erace Flash..."};
const Lines kProgramming = {"Flash erased successfully", "Write Flash..."};
const Lines kVerifying = {"Programming completed", "Verify Flash..."};
const Lines kSucceeded = {"Verification successfull", "[box info] Update Success", "[closed]"};
const Lines kNoAnswer = {kNoResponse, std::string("[box error] ") + kNoResponse, "[closed]"};
// Why, just before kNoAnswer: the step with its attempts and time-out.
const char kNoVersion[] = "No answer in the version step after 30 attempts of 200 ms";
const char kNoErase[] = "No answer in the erase step after 3 attempts of 5000 ms";
const char kNoProgram[] = "No answer in the program step after 3 attempts of 500 ms";
const char kNoCrc[] = "No answer in the verify step after 3 attempts of 5000 ms";
// The system said the device is gone: said at once, then the same end as no answer.
const Lines kDisconnected =
    Join({{"The bootloader was disconnected in the program step"}, kNoAnswer});

// Lines as the timelines above have them: the folder DIR/, the firmware's and the CRCs' lines
// in their short forms.
Lines Normalized(Lines lines, const CTempDir& dir) {
    for (std::string& line : lines) {
        if (const std::size_t at = line.find(dir.DirText()); at != std::string::npos) {
            line.replace(at, dir.DirText().size(), "DIR/");
        }
        if (line.rfind("Firmware: ", 0) == 0) line = kFirmwareLine;
        if (line.rfind("Device CRC ", 0) == 0) line = kCrcLine;
    }
    return lines;
}

// 2000 bytes in 16-byte records: 127 lines, 12 program requests.
std::string SmallFirmware() {
    return CHexBuilder().Block(0x1D000000, PseudoRandomBytes(7, 2000), 16).EndOfFile().Text();
}

struct RunResult {
    std::vector<std::string> timeline;
    std::vector<std::string> captions;
    std::vector<CSequenceRecorder::Progress> progress;
    int boxes = 0;
    std::vector<std::string> boxTexts;  // whole, every line
    Outcome outcome = Outcome::None;
    std::vector<SimRequestRecord> requests;
    std::vector<std::uint8_t> flash;        // the device's flash over the last CRC request's range
    std::vector<std::uint32_t> crcRequest;  // start, length and CRC of the last CRC request
};

// One run of the tool: the firmware text (none: no file) beside it, a device with these
// options plugged in or not, the recorder set up by configure.
// settle, when given, changes the run's settings first (the firmware directory and the
// simulated bus are set).
RunResult RunTool(const std::string& firmware, const SimOptions& options, bool plugged,
                  const std::function<void(CSequenceRecorder&, const CTempDir&)>& configure = {},
                  const std::function<void(RunSettings&, const CTempDir&)>& settle = {}) {
    CTempDir dir;
    if (!firmware.empty()) {
        EXPECT_FALSE(dir.Write(FirmwareFileName(), firmware).empty());
    }
    VirtualClock clock(1000);
    CSimBus bus;
    SimDevice device(clock, options);  // outlives the link that finds it
    if (plugged) device.Plug(bus);
    RunResult result;
    {
        RunSettings settings;
        settings.devices = SimHidContext(bus);
        settings.firmwareDirectory = dir.DirText();
        if (settle) settle(settings, dir);
        CSequenceRecorder dialog(std::move(settings), clock);
        if (configure) configure(dialog, dir);
        dialog.Run();
        result.timeline = Normalized(dialog.timeline, dir);
        result.boxTexts = dialog.boxTexts;
        for (std::string& box : result.boxTexts) {
            if (const std::size_t at = box.find(dir.DirText()); at != std::string::npos) {
                box.replace(at, dir.DirText().size(), "DIR/");
            }
        }
        result.captions = dialog.captions;
        result.progress = dialog.progress;
        result.boxes = dialog.boxes;
        result.outcome = dialog.Sequence().GetOutcome();
    }  // the worker stops, then the device and the file close
    result.requests = device.RequestLog();
    if (const std::vector<std::uint8_t> request = device.LastRequest(BOOT_CMD_READ_CRC);
        request.size() == 11) {
        const auto word = [&](int at) {
            return static_cast<std::uint32_t>(request[at] | request[at + 1] << 8 |
                                              request[at + 2] << 16 | request[at + 3] << 24);
        };
        result.crcRequest = {word(1), word(5),
                             static_cast<std::uint32_t>(request[9] | request[10] << 8)};
        result.flash.resize(word(5));
        device.ReadMemory(word(1), result.flash.data(), word(5));
    }
    return result;
}

SimOptions DropAnswers(std::uint8_t command, int request) {
    SimOptions options;
    options.faults.faultCommand = command;
    options.faults.faultRequest = request;
    options.faults.dropAnswer = true;
    return options;
}

// The first send of the n-th request of command is answered lateMs late.
SimOptions LateFirstAnswer(std::uint8_t command, int request, std::uint32_t lateMs) {
    SimOptions options;
    options.faults.faultCommand = command;
    options.faults.faultRequest = request;
    options.faults.faultAttempts = 1;
    options.faults.lateMs = lateMs;
    return options;
}
SimOptions LateFirstAnswer(std::uint8_t command, std::uint32_t lateMs) {
    return LateFirstAnswer(command, 1, lateMs);
}

TEST(UpdateSequence, EveryWayARunEndsLogsAndReportsOnce) {
    SimOptions silent;
    silent.faults.silent = true;
    SimOptions zeroedUnerased;  // programming can only clear bits: nothing of the file survives
    zeroedUnerased.initialFill = 0x00;
    zeroedUnerased.faults.skipErase = true;
    SimOptions unplugged;
    unplugged.faults.unplugAfter = 6;  // version, erase, then four program requests

    const std::string good = SmallFirmware();
    const std::string badChecksum = CHexBuilder()
                                        .LinearAddress(0x1D00)
                                        .Data(0x0000, {0x01, 0x02})
                                        .Line(":0400100011223344FF")
                                        .EndOfFile()
                                        .Text();
    struct Case {
        const char* name;
        std::string firmware;
        SimOptions options;
        bool plugged;
        Lines timeline;
        Outcome outcome;
        std::uint8_t lastCommand;  // of the last request the device saw; 0: none at all
        int lastAttempts;          // sends of that request
    };
    const Case cases[] = {
        {"success",
         good,
         {},
         true,
         Join({kOpened, kConnected, kErasing, kProgramming, kVerifying, kSucceeded}),
         Outcome::Success,
         BOOT_CMD_READ_CRC,
         1},
        {"no firmware file",
         "",
         {},
         true,
         {"[exec off]", "Loading Hex file...",
          "DIR/Zelvor_Ver121_Main.hex: " + std::string(std::strerror(ENOENT)),
          "Hex file loading failed", "[box error] Hex file loading failed", "[closed]"},
         Outcome::FileFailed,
         0,
         0},
        {"invalid firmware file",
         badChecksum,
         {},
         true,
         {"[exec off]", "Loading Hex file...",
          "DIR/Zelvor_Ver121_Main.hex: line 3: record checksum mismatch", "Hex file loading failed",
          "[box error] Hex file loading failed", "[closed]"},
         Outcome::FileFailed,
         0,
         0},
        {"no device",
         good,
         {},
         false,
         // Why, right before the failure line: here nothing with the identity is plugged.
         {"[exec off]", "Loading Hex file...", "Hex file loaded successfully",
          "Firmware file: DIR/Zelvor_Ver121_Main.hex", kFirmwareLine, "Open Device...",
          kNoBootloader, "Device opened failed", "[box error] Device opened failed", "[closed]"},
         Outcome::DeviceFailed,
         0,
         0},
        {"silent device", good, silent, true, Join({kOpened, {kNoVersion}, kNoAnswer}),
         Outcome::NoResponse, BOOT_CMD_READ_VERSION, 30},
        {"no answer to the version request", good, DropAnswers(BOOT_CMD_READ_VERSION, 1), true,
         Join({kOpened, {kNoVersion}, kNoAnswer}), Outcome::NoResponse, BOOT_CMD_READ_VERSION, 30},
        {"no answer to the erase request", good, DropAnswers(BOOT_CMD_ERASE, 1), true,
         Join({kOpened, kConnected, kErasing, {kNoErase}, kNoAnswer}), Outcome::NoResponse,
         BOOT_CMD_ERASE, 3},
        {"no answer to the first program request", good, DropAnswers(BOOT_CMD_PROGRAM, 1), true,
         Join({kOpened, kConnected, kErasing, kProgramming, {kNoProgram}, kNoAnswer}),
         Outcome::NoResponse, BOOT_CMD_PROGRAM, 3},
        {"no answer to a chained program request", good, DropAnswers(BOOT_CMD_PROGRAM, 7), true,
         Join({kOpened, kConnected, kErasing, kProgramming, {kNoProgram}, kNoAnswer}),
         Outcome::NoResponse, BOOT_CMD_PROGRAM, 3},
        {"no answer to the CRC request", good, DropAnswers(BOOT_CMD_READ_CRC, 1), true,
         Join({kOpened, kConnected, kErasing, kProgramming, kVerifying, {kNoCrc}, kNoAnswer}),
         Outcome::NoResponse, BOOT_CMD_READ_CRC, 3},
        {"device unplugged while programming", good, unplugged, true,
         Join({kOpened, kConnected, kErasing, kProgramming, kDisconnected}), Outcome::NoResponse,
         BOOT_CMD_PROGRAM, 1},
        // Answered late, the version request is answered again for each resend: those answers
        // must neither end the erase request nor connect the device a second time.
        {"version answered late, after its resends", good,
         LateFirstAnswer(BOOT_CMD_READ_VERSION, 600), true,
         Join({kOpened, kConnected, kErasing, kProgramming, kVerifying, kSucceeded}),
         Outcome::Success, BOOT_CMD_READ_CRC, 1},
        // The same for a late program answer in the middle of the chain, which the worker
        // answers by itself.
        {"program answered late, after its resend", good, LateFirstAnswer(BOOT_CMD_PROGRAM, 5, 700),
         true, Join({kOpened, kConnected, kErasing, kProgramming, kVerifying, kSucceeded}),
         Outcome::Success, BOOT_CMD_READ_CRC, 1},
        {"CRC mismatch", good, zeroedUnerased, true,
         Join({kOpened,
               kConnected,
               kErasing,
               kProgramming,
               kVerifying,
               {kCrcLine, "Verification failed", "[box error] Verification failed", "[closed]"}}),
         Outcome::VerificationFailed, BOOT_CMD_READ_CRC, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = RunTool(c.firmware, c.options, c.plugged);
        EXPECT_EQ(run.timeline, c.timeline);
        EXPECT_EQ(run.outcome, c.outcome);
        EXPECT_EQ(run.boxes, 1);
        EXPECT_EQ(run.captions, Lines{"Zelvor Updater Ver1.21"});
        // The box: its fixed text alone for a success; for a failure below it the reason, the
        // log's line before the final one (no run log in these runs, so no line naming it).
        ASSERT_EQ(run.boxTexts.size(), 1u);
        std::string box = run.boxTexts[0];
        if (const std::size_t crc = box.find("\nDevice CRC "); crc != std::string::npos) {
            box = box.substr(0, crc + 1) + kCrcLine;
        }
        const std::size_t end = c.timeline.size();
        const std::string fixed = c.timeline[end - 2].substr(c.timeline[end - 2].find("] ") + 2);
        EXPECT_EQ(box, c.outcome == Outcome::Success ? fixed : fixed + "\n" + c.timeline[end - 4]);
        if (c.lastCommand == 0) {
            EXPECT_TRUE(run.requests.empty());
            continue;
        }
        ASSERT_FALSE(run.requests.empty());
        // Nothing further goes to the device once a step has failed.
        EXPECT_EQ(run.requests.back().command, c.lastCommand);
        EXPECT_EQ(run.requests.back().attempt, c.lastAttempts);
    }
}

TEST(UpdateSequence, BootloaderVersionIsShownAsSignedBytes) {
    struct Case {
        const char* name;
        std::uint8_t major;
        std::uint8_t minor;
        const char* line;
    };
    const Case cases[] = {
        {"usual", 2, 17, "Bootloader Firmware Version: 2.17"},
        {"top bit set", 0xFF, 0x80, "Bootloader Firmware Version: -1.-128"},
        {"largest positive", 0x7F, 0x00, "Bootloader Firmware Version: 127.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimOptions options;
        options.versionMajor = c.major;
        options.versionMinor = c.minor;
        // Stop once connected, as a person who only wanted to look would.
        const RunResult run =
            RunTool(SmallFirmware(), options, true, [](CSequenceRecorder& dialog, const CTempDir&) {
                dialog.autoExec = false;
                dialog.onIdle = [](CSequenceRecorder& d) {
                    if (d.IsExecEnabled()) {
                        EXPECT_TRUE(d.ClickCancel());
                    }
                };
            });
        EXPECT_EQ(
            run.timeline,
            Join({kOpened, {"Device connected successfully", c.line, "[exec on]", "[closed]"}}));
        EXPECT_EQ(run.boxes, 0);
        EXPECT_EQ(run.outcome, Outcome::None);
        for (const SimRequestRecord& request : run.requests) {
            EXPECT_EQ(request.command, BOOT_CMD_READ_VERSION);
        }
    }
}

TEST(UpdateSequence, ClosingIsRefusedFromEraseToTheEnd) {
    struct Case {
        const char* name;
        bool viaCancelButton;  // else the close box / Escape / window manager
        bool closeOnConnect;   // else try at every step once "EXEC UPDATE" was pressed
    };
    const Case cases[] = {
        {.name = "cancel button while connecting", .viaCancelButton = true, .closeOnConnect = true},
        {.name = "window manager while connecting",
         .viaCancelButton = false,
         .closeOnConnect = true},
        {.name = "cancel button while updating", .viaCancelButton = true, .closeOnConnect = false},
        {.name = "window manager while updating",
         .viaCancelButton = false,
         .closeOnConnect = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<bool> accepted;
        const RunResult run =
            RunTool(SmallFirmware(), {}, true, [&](CSequenceRecorder& dialog, const CTempDir&) {
                const auto tryClose = [&](CSequenceRecorder& d) {
                    accepted.push_back(c.viaCancelButton ? d.ClickCancel() : d.RequestClose());
                    EXPECT_EQ(d.Sequence().CanClose(), accepted.back());
                };
                if (c.closeOnConnect) {
                    dialog.autoExec = false;
                    // First idle moment: the version request is in flight, nothing answered.
                    dialog.onIdle = [tryClose, tried = false](CSequenceRecorder& d) mutable {
                        if (!tried) tryClose(d);
                        tried = true;
                    };
                } else {
                    dialog.onLine = [tryClose](CSequenceRecorder& d, const std::string& line) {
                        if (line == "Erace Flash..." || line == "Write Flash..." ||
                            line == "Verify Flash...") {
                            tryClose(d);
                        }
                    };
                }
            });
        if (c.closeOnConnect) {
            EXPECT_EQ(accepted, std::vector<bool>{true});
            EXPECT_EQ(run.timeline, Join({kOpened, {"[closed]"}}));
            EXPECT_EQ(run.boxes, 0);
            for (const SimRequestRecord& request : run.requests) {
                EXPECT_EQ(request.command, BOOT_CMD_READ_VERSION);
            }
        } else {
            EXPECT_EQ(accepted, (std::vector<bool>{false, false, false}));
            EXPECT_EQ(run.outcome, Outcome::Success);
            // A refused close says why, once per run; the cancel button is simply disabled.
            EXPECT_EQ(std::count(run.timeline.begin(), run.timeline.end(), kCloseRefused),
                      c.viaCancelButton ? 0 : 1);
        }
    }
}

// The bar shows the update only: the version request's attempts never fill it before "EXEC
// UPDATE", however many refresh ticks come while the board waits for the go.
TEST(UpdateSequence, ProgressStaysEmptyUntilTheUpdateBegins) {
    std::vector<CSequenceRecorder::Progress> beforeGo;
    const RunResult run =
        RunTool(SmallFirmware(), {}, true, [&](CSequenceRecorder& dialog, const CTempDir&) {
            dialog.autoExec = false;
            dialog.onIdle = [&beforeGo](CSequenceRecorder& d) {
                if (!d.IsExecEnabled()) return;
                for (int tick = 0; tick < 3; ++tick) {
                    d.Sequence().OnTick();
                }
                beforeGo = d.progress;
                d.ClickExecUpdate();
            };
        });
    ASSERT_EQ(run.outcome, Outcome::Success);
    for (const CSequenceRecorder::Progress& p : beforeGo) {
        EXPECT_EQ(p.position, 0) << "of " << p.upper << " before EXEC UPDATE";
    }
    ASSERT_GT(run.progress.size(), beforeGo.size());
    EXPECT_GT(run.progress.back().position, 0) << "the update itself is shown";
}

// The file is checked once and the device gets exactly what was checked: a file truncated,
// rewritten or deleted on disk before "EXEC UPDATE" or half-way through programming changes
// nothing, and the CRC request describes the file as it was checked.
TEST(UpdateSequence, FileChangedOnDiskAfterTheCheckIsWrittenAsChecked) {
    const std::string firmware = SmallFirmware();
    const std::string other =
        CHexBuilder().Block(0x1D000000, PseudoRandomBytes(8, 2000), 16).EndOfFile().Text();
    CHexFile checked;
    ASSERT_TRUE(checked.OpenText(firmware));
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint16_t crc = 0;
    checked.ImageChecksum(start, length, crc);

    using Change = std::function<bool(const CTempDir&)>;
    const std::string path = FirmwareFileName();
    const Change truncate = [&](const CTempDir& dir) {
        std::error_code error;
        std::filesystem::resize_file(dir.Path(path), firmware.size() / 3, error);
        return !error;
    };
    const Change rewrite = [&](const CTempDir& dir) { return !dir.Write(path, other).empty(); };
    const Change remove = [&](const CTempDir& dir) {
        std::error_code error;
        return std::filesystem::remove(dir.Path(path), error);
    };
    struct Case {
        const char* name;
        Change change;
        bool midProgramming;  // else right before "EXEC UPDATE"
    };
    const Case cases[] = {
        {.name = "truncated_before_exec", .change = truncate, .midProgramming = false},
        {.name = "rewritten_before_exec", .change = rewrite, .midProgramming = false},
        {.name = "deleted_before_exec", .change = remove, .midProgramming = false},
        {.name = "truncated_mid_programming", .change = truncate, .midProgramming = true},
        {.name = "rewritten_mid_programming", .change = rewrite, .midProgramming = true},
        {.name = "deleted_mid_programming", .change = remove, .midProgramming = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run =
            RunTool(firmware, {}, true, [&](CSequenceRecorder& dialog, const CTempDir& dir) {
                dialog.autoExec = false;
                dialog.onIdle = [&c, &dir, changed = false](CSequenceRecorder& d) mutable {
                    const bool due =
                        c.midProgramming ? d.ProgressPosition() > 40 : d.IsExecEnabled();
                    if (due && !changed) {
                        changed = true;
                        const bool done = c.change(dir);
#ifndef _WIN32
                        EXPECT_TRUE(done) << "the test could not change the file";
#else
                    (void)done;  // the file is held deny-write there
#endif
                    }
                    if (d.IsExecEnabled()) d.ClickExecUpdate();
                };
            });
        EXPECT_EQ(run.timeline,
                  Join({kOpened, kConnected, kErasing, kProgramming, kVerifying, kSucceeded}));
        EXPECT_EQ(run.outcome, Outcome::Success);
        EXPECT_EQ(run.flash.size(), length);
        EXPECT_EQ(Crc16(run.flash.data(), static_cast<std::uint32_t>(run.flash.size())), crc);
        EXPECT_EQ(run.crcRequest, (std::vector<std::uint32_t>{start, length, crc}));
    }
}

TEST(UpdateSequence, ProgressOfMoreThan65535LinesNeverRunsBackwards) {
    const SyntheticFirmware firmware = MakeFirmware(ShapeForLines(70000));
    ASSERT_GT(firmware.lines, 65535u);
    const RunResult run = RunTool(firmware.text, {}, true);
    ASSERT_EQ(run.outcome, Outcome::Success);
    // Every setting fits the bar; while programming (the ranges above the 30 attempts of the
    // version request) the bar only moves forward.
    int samples = 0;
    int last = 0;
    for (const CSequenceRecorder::Progress& p : run.progress) {
        EXPECT_LE(p.upper, CUpdateSequence::kProgressLimit);
        EXPECT_LE(p.position, p.upper);
        if (p.upper <= 30) continue;
        ++samples;
        EXPECT_GE(p.position, last);
        last = p.position;
    }
    EXPECT_GE(samples, 3);
    EXPECT_GT(last, CUpdateSequence::kProgressLimit / 2);
}

// A firmware file named by the person (the Linux programs' FILE) is opened and checked instead
// of the one beside the program; the log lines and boxes stay the same, and the line that
// says why an invalid file was refused names the path as given.
TEST(UpdateSequence, NamedFirmwareFileReplacesTheOneBesideTheProgram) {
    const std::string invalid = CHexBuilder()
                                    .LinearAddress(0x1D00)
                                    .Data(0x0000, {0x01, 0x02})
                                    .Line(":0400100011223344FF")
                                    .EndOfFile()
                                    .Text();
    const Lines kFileFailed = {"Hex file loading failed", "[box error] Hex file loading failed",
                               "[closed]"};
    // The log names the file given, wherever it is.
    const auto opened = [](const char* path) {
        Lines lines = kOpened;
        lines[3] = std::string("Firmware file: ") + path;
        return lines;
    };
    struct Case {
        const char* name;
        std::string beside;  // beside the program ("": none)
        std::string named;   // at other/board-7.hex ("": the path names no file)
        Lines timeline;
        Outcome outcome;
    };
    const Case cases[] = {
        {"named file, none beside", "", SmallFirmware(),
         Join({opened("DIR/other/board-7.hex"), kConnected, kErasing, kProgramming, kVerifying,
               kSucceeded}),
         Outcome::Success},
        {"named file wins over an invalid one beside", invalid, SmallFirmware(),
         Join({opened("DIR/other/board-7.hex"), kConnected, kErasing, kProgramming, kVerifying,
               kSucceeded}),
         Outcome::Success},
        {"named file missing, a good one beside", SmallFirmware(), "",
         Join({{"[exec off]", "Loading Hex file...",
                "DIR/other/board-7.hex: " + std::string(std::strerror(ENOENT))},
               kFileFailed}),
         Outcome::FileFailed},
        {"named file invalid", SmallFirmware(), invalid,
         Join({{"[exec off]", "Loading Hex file...",
                "DIR/other/board-7.hex: line 3: record checksum mismatch"},
               kFileFailed}),
         Outcome::FileFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path;
        const RunResult run = RunTool(
            c.beside, {}, true,
            [&](CSequenceRecorder& dialog, const CTempDir&) {
                EXPECT_EQ(dialog.Sequence().FirmwarePath(), path);
            },
            [&](RunSettings& settings, const CTempDir& dir) {
                std::filesystem::create_directory(dir.Path("other"));
                path = dir.Path("other/board-7.hex");
                if (!c.named.empty()) {
                    EXPECT_FALSE(dir.Write("other/board-7.hex", c.named).empty());
                }
                settings.firmwarePath = path;
            });
        EXPECT_EQ(run.timeline, c.timeline);
        EXPECT_EQ(run.outcome, c.outcome);
    }
}

// With a device wait the start sequence looks for the bootloader on every tick (250 ms) until
// it appears or the wait is over; CANCEL works meanwhile. The test moves the virtual clock
// itself while nothing else does.
TEST(UpdateSequence, DeviceWaitLooksUntilTheBootloaderAppearsOrTimeIsUp) {
    const Lines kWaiting = {"[exec off]",
                            "Loading Hex file...",
                            "Hex file loaded successfully",
                            "Firmware file: DIR/Zelvor_Ver121_Main.hex",
                            kFirmwareLine,
                            "Open Device...",
                            "Waiting for the device..."};
    const Lines kConnecting = {"Device opened successfully",
                               "Board: sim:1, serial -, location unknown", "Connecting Device..."};
    constexpr std::uint32_t kUnbounded = 0xFFFFFFFF;
    struct Case {
        const char* name;
        std::uint32_t waitMs;
        std::uint32_t plugAfterMs;  // 0: never
        bool cancelWhileWaiting;
        Lines timeline;
        Outcome outcome;
        std::uint32_t endsFromMs;  // when the run ended (virtual ms after the start), at least
        std::uint32_t endsByMs;    // ... and at most (an update's own time is not bounded here)
    };
    const Case cases[] = {
        {.name = "plugged while waiting without a limit",
         .waitMs = CUpdateSequence::kWaitForever,
         .plugAfterMs = 3000,
         .cancelWhileWaiting = false,
         .timeline = Join(
             {kWaiting, kConnecting, kConnected, kErasing, kProgramming, kVerifying, kSucceeded}),
         .outcome = Outcome::Success,
         .endsFromMs = 3000,
         .endsByMs = kUnbounded},
        {.name = "plugged within the limit",
         .waitMs = 5000,
         .plugAfterMs = 4000,
         .cancelWhileWaiting = false,
         .timeline = Join(
             {kWaiting, kConnecting, kConnected, kErasing, kProgramming, kVerifying, kSucceeded}),
         .outcome = Outcome::Success,
         .endsFromMs = 4000,
         .endsByMs = kUnbounded},
        {.name = "the limit runs out",
         .waitMs = 2000,
         .plugAfterMs = 0,
         .cancelWhileWaiting = false,
         .timeline = Join({kWaiting,
                           {kNoBootloader, "Device opened failed",
                            "[box error] Device opened failed", "[closed]"}}),
         .outcome = Outcome::DeviceFailed,
         .endsFromMs = 2000,
         .endsByMs = 2000 + 250 + 50},
        {.name = "cancelled while waiting",
         .waitMs = CUpdateSequence::kWaitForever,
         .plugAfterMs = 0,
         .cancelWhileWaiting = true,
         .timeline = Join({kWaiting, {"[closed]"}}),
         .outcome = Outcome::None,
         .endsFromMs = 1000,
         .endsByMs = 1000 + 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        ASSERT_FALSE(dir.Write(FirmwareFileName(), SmallFirmware()).empty());
        VirtualClock clock(1000);
        CSimBus bus;
        SimDevice device(clock, {});
        RunSettings settings;
        settings.devices = SimHidContext(bus);
        settings.firmwareDirectory = dir.DirText();
        settings.waitForDevice = true;
        settings.waitMs = c.waitMs;
        CSequenceRecorder dialog(std::move(settings), clock);
        const std::uint32_t start = clock.NowMs();
        std::uint32_t endedAt = 0;
        dialog.onIdle = [&](CSequenceRecorder& d) {
            const std::uint32_t elapsed = clock.NowMs() - start;
            if (!device.IsPresent() && c.plugAfterMs != 0 && elapsed >= c.plugAfterMs) {
                device.Plug(bus);
            }
            if (c.cancelWhileWaiting && elapsed >= 1000) {
                EXPECT_TRUE(d.ClickCancel());
                endedAt = elapsed;
                return;
            }
            if (!device.IsPresent()) clock.Advance(10);
        };
        dialog.onLine = [&](CSequenceRecorder&, const std::string& line) {
            if (line == "Device opened failed" || line == "Verification successfull") {
                endedAt = clock.NowMs() - start;
            }
        };
        dialog.Run();
        EXPECT_EQ(Normalized(dialog.timeline, dir), c.timeline);
        EXPECT_EQ(dialog.Sequence().GetOutcome(), c.outcome);
        EXPECT_GE(endedAt, c.endsFromMs);
        EXPECT_LE(endedAt, c.endsByMs);
    }
}

// Every run leaves its lines in the run log, between a line naming the firmware file and one
// with the outcome; a run log that cannot be written leaves the run exactly as it was.
TEST(UpdateSequence, RunLogRecordsEveryLineThePathAndTheOutcome) {
    const auto logLines = [](const std::string& file) {
        Lines lines;
        std::size_t start = 0;
        for (std::size_t end; (end = file.find('\n', start)) != std::string::npos;
             start = end + 1) {
            const std::string line = file.substr(start, end - start);
            const std::size_t colon = line.find("]: ");
            lines.push_back(colon == std::string::npos ? line : line.substr(colon + 3));
        }
        return lines;
    };
    struct Case {
        const char* name;
        SimOptions options;
        bool cancelOnConnect;
        Lines tail;  // the run log's last lines
    };
    const SimOptions healthy;
    SimOptions zeroedUnerased;
    zeroedUnerased.initialFill = 0x00;
    zeroedUnerased.faults.skipErase = true;
    const Case cases[] = {
        {"success",
         healthy,
         false,
         {"Verification successfull", "Outcome: Update Success (exit code 0)"}},
        {"failure",
         zeroedUnerased,
         false,
         {"Verification failed", "Outcome: Verification failed (exit code 5)"}},
        {"cancelled", healthy, true, {"Connecting Device...", "Ended without a verdict"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        ASSERT_FALSE(dir.Write(FirmwareFileName(), SmallFirmware()).empty());
        VirtualClock clock(1000);
        CSimBus bus;
        SimDevice device(clock, c.options);
        device.Plug(bus);
        Lines shown;
        {
            RunSettings settings;
            settings.devices = SimHidContext(bus);
            settings.firmwareDirectory = dir.DirText();
            settings.runLogFolder = dir.Path("log");
            settings.program = "test-program";
            CSequenceRecorder dialog(std::move(settings), clock);
            if (c.cancelOnConnect) {
                dialog.autoExec = false;
                dialog.onIdle = [](CSequenceRecorder& r) { r.ClickCancel(); };
            }
            dialog.Run();
            for (const std::string& line : dialog.timeline) {
                if (line[0] != '[') shown.push_back(line);
            }
            // A failure's box says where this log is, under its reason.
            if (&c == &cases[1]) {
                ASSERT_EQ(dialog.boxTexts.size(), 1u);
                const std::string& box = dialog.boxTexts[0];
                EXPECT_EQ(box.rfind("Verification failed\nDevice CRC ", 0), 0u) << box;
                const std::string runLog = "\nRun log: " + dir.Path("log/zelvor-updater.log");
                ASSERT_GE(box.size(), runLog.size());
                EXPECT_EQ(box.substr(box.size() - runLog.size()), runLog) << box;
            }
        }
        std::ifstream file(dir.Path("log/zelvor-updater.log"), std::ios::binary);
        const Lines logged = logLines(std::string(std::istreambuf_iterator<char>(file), {}));
        ASSERT_GE(logged.size(), 2u + c.tail.size());
        EXPECT_EQ(logged[0],
                  "Zelvor Updater 1.21, firmware file " + dir.DirText() + FirmwareFileName());
        // Every line the window showed, in order, then the outcome.
        Lines expected = {logged[0]};
        expected.insert(expected.end(), shown.begin(), shown.end());
        expected.push_back(c.tail.back());
        EXPECT_EQ(logged, expected);
        EXPECT_EQ(Lines(logged.end() - static_cast<long>(c.tail.size()), logged.end()), c.tail);
    }
    // A log that cannot be written: the same run as without one.
    const RunResult plain = RunTool(SmallFirmware(), {}, true);
    const RunResult blocked = RunTool(
        SmallFirmware(), {}, true,
        [](CSequenceRecorder& d, const CTempDir&) { EXPECT_FALSE(d.Sequence().RunLog().IsOpen()); },
        [](RunSettings& settings, const CTempDir& dir) {
            EXPECT_FALSE(dir.Write("log", "a file, not a folder").empty());
            settings.runLogFolder = dir.Path("log");
            settings.program = "test-program";
        });
    EXPECT_EQ(blocked.timeline, plain.timeline);
    EXPECT_EQ(blocked.outcome, Outcome::Success);
}

// Verify only and update-if-different read the board before anything is written: on a board
// that already holds the file neither erases nor programs, and verify only never does; the
// device's log of requests shows it. One device serves a case: a first update (not checked
// here) gives it the file or another one, then the plan runs on it.
TEST(UpdateSequence, PlansThatVerifyFirstWriteOnlyWhenTheyMust) {
    enum class Board { HoldsTheFile, HoldsAnother, Erased };
    struct Case {
        const char* name;
        UpdatePlan plan;
        Board board;
        bool crcUnanswered;
        Outcome outcome;
        Lines tail;                          // after the version line
        std::vector<std::uint8_t> commands;  // of the plan's requests, repeats folded
    };
    const Lines kVerify = {"Verify Flash..."};
    const Lines kHeld = {"Verify Flash...", "The device already holds this firmware",
                         "[box info] The device already holds this firmware", "[closed]"};
    const Lines kVerified = {"Verify Flash...", "Verification successfull",
                             "[box info] Verification successfull", "[closed]"};
    const Lines kDiffers = {"Verify Flash...", kCrcLine, "Verification failed",
                            "[box error] Verification failed", "[closed]"};
    const Lines kUpdates =
        Join({{"Verify Flash...", "The device holds other firmware", "[exec on]"},
              kErasing,
              kProgramming,
              kVerifying,
              kSucceeded});
    const std::vector<std::uint8_t> kCheckOnly = {1, 4};
    const std::vector<std::uint8_t> kCheckAndUpdate = {1, 4, 2, 3, 4};
    const Case cases[] = {
        {"verify, holds the file", UpdatePlan::VerifyOnly, Board::HoldsTheFile, false,
         Outcome::Verified, kVerified, kCheckOnly},
        {"verify, holds another", UpdatePlan::VerifyOnly, Board::HoldsAnother, false,
         Outcome::VerificationFailed, kDiffers, kCheckOnly},
        {"verify, erased", UpdatePlan::VerifyOnly, Board::Erased, false,
         Outcome::VerificationFailed, kDiffers, kCheckOnly},
        {"verify, no CRC answer", UpdatePlan::VerifyOnly, Board::HoldsTheFile, true,
         Outcome::NoResponse, Join({kVerify, {kNoCrc}, kNoAnswer}), kCheckOnly},
        {"if different, holds the file", UpdatePlan::UpdateIfDifferent, Board::HoldsTheFile, false,
         Outcome::Unchanged, kHeld, kCheckOnly},
        {"if different, holds another", UpdatePlan::UpdateIfDifferent, Board::HoldsAnother, false,
         Outcome::Success, kUpdates, kCheckAndUpdate},
        {"if different, erased", UpdatePlan::UpdateIfDifferent, Board::Erased, false,
         Outcome::Success, kUpdates, kCheckAndUpdate},
        {"if different, no CRC answer", UpdatePlan::UpdateIfDifferent, Board::HoldsAnother, true,
         Outcome::NoResponse, Join({kVerify, {kNoCrc}, kNoAnswer}), kCheckOnly},
    };
    const std::string firmware = SmallFirmware();
    const std::string another =
        CHexBuilder().Block(0x1D000000, PseudoRandomBytes(8, 2000), 16).EndOfFile().Text();
    const auto run = [](CSimBus& bus, VirtualClock& clock, const CTempDir& dir, UpdatePlan plan,
                        Lines* timeline) {
        RunSettings settings;
        settings.devices = SimHidContext(bus);
        settings.firmwareDirectory = dir.DirText();
        settings.plan = plan;
        CSequenceRecorder dialog(std::move(settings), clock);
        dialog.Run();
        if (timeline != nullptr) *timeline = Normalized(dialog.timeline, dir);
        return dialog.Sequence().GetOutcome();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock(1000);
        CSimBus bus;
        SimOptions options;
        if (c.crcUnanswered) {
            // The plan's first CRC request: the second of the device's when it was updated first.
            options = DropAnswers(BOOT_CMD_READ_CRC, c.board == Board::Erased ? 1 : 2);
        }
        SimDevice device(clock, options);
        device.Plug(bus);
        if (c.board != Board::Erased) {
            CTempDir before;
            ASSERT_FALSE(
                before
                    .Write(FirmwareFileName(), c.board == Board::HoldsTheFile ? firmware : another)
                    .empty());
            ASSERT_EQ(run(bus, clock, before, UpdatePlan::Update, nullptr), Outcome::Success);
        }
        const std::size_t from = device.RequestLog().size();
        CTempDir dir;
        ASSERT_FALSE(dir.Write(FirmwareFileName(), firmware).empty());
        Lines timeline;
        EXPECT_EQ(run(bus, clock, dir, c.plan, &timeline), c.outcome);
        const auto version = std::find(timeline.begin(), timeline.end(),
                                       std::string("Bootloader Firmware Version: 1.4"));
        ASSERT_NE(version, timeline.end());
        EXPECT_EQ(Lines(version + 1, timeline.end()), c.tail);
        std::vector<std::uint8_t> commands;
        for (const SimRequestRecord& request : device.RequestLog(from)) {
            if (commands.empty() || commands.back() != request.command) {
                commands.push_back(request.command);
            }
        }
        EXPECT_EQ(commands, c.commands);
    }
}

TEST(UpdateSequence, ProgressScaling) {
    struct Case {
        const char* name;
        std::int32_t position;
        std::int32_t range;
        int upper;
        int scaled;
    };
    const Case cases[] = {
        {.name = "attempts, unchanged", .position = 5, .range = 30, .upper = 30, .scaled = 5},
        {.name = "before the first request",
         .position = 0,
         .range = 100,
         .upper = 100,
         .scaled = 0},
        {.name = "largest unscaled range",
         .position = 65535,
         .range = 65535,
         .upper = 65535,
         .scaled = 65535},
        {.name = "one line over",
         .position = 65536,
         .range = 65536,
         .upper = 65535,
         .scaled = 65535},
        {.name = "half of 70000 lines",
         .position = 35000,
         .range = 70000,
         .upper = 65535,
         .scaled = 32767},
        {.name = "position past the range",
         .position = 80000,
         .range = 70000,
         .upper = 65535,
         .scaled = 65535},
        {"largest range", 0x7FFFFFFF, 0x7FFFFFFF, 65535, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int upper = -1;
        int scaled = -1;
        CUpdateSequence::ScaleProgress(c.position, c.range, upper, scaled);
        EXPECT_EQ(upper, c.upper);
        EXPECT_EQ(scaled, c.scaled);
    }
}

}  // namespace
