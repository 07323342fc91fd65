// Whole updates through the real link and its worker thread against the simulated bootloader,
// on a virtual clock. The test thread plays the window: on each notification it queues the
// next request as the update sequence does, and it judges the run by the notifications it
// heard, by the device's request log and by the device's flash, compared byte for byte with
// an image that the test lays out itself.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "link/boot_protocol.h"
#include "link/boot_settings.h"
#include "link/update_link.h"
#include "sim/sim_device.h"
#include "sim/sim_scenarios.h"
#include "sim/virtual_clock.h"
#include "tests/support/notify_recorder.h"
#include "tests/support/temp_dir.h"
#include "tools/hexgen/hex_builder.h"
#include "tools/hexgen/synthetic_firmware.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Block {
    std::uint32_t address;  // device address
    Bytes bytes;
};

struct Firmware {
    std::string text;
    std::vector<Block> blocks;  // where the data must end up
};

// Extended linear address 0x1D00, 21 data records of 16 bytes, end of file: 23 lines.
Firmware TwentyThreeLines() {
    CHexBuilder hex;
    hex.LinearAddress(0x1D00);
    // Every value, the frame's control bytes included.
    const Bytes data = PseudoRandomBytes(23, 21 * 16);
    for (std::uint16_t i = 0; i < 21; ++i) {
        hex.Data(static_cast<std::uint16_t>(16 * i), {data.data() + 16 * i, 16});
    }
    hex.EndOfFile();
    return {hex.Text(), {{0x9D000000, data}}};
}

// An address record that the second request's reads meet, so that it begins the third:
// [linear 1D00, 10 data] [data] [linear 1D01, 10 data] [2 data] [end]. Had the second request
// taken it, applied twice it would put its first record a second time under the new base, in a
// gap that the verified range covers.
Firmware AddressRecordAmongTheReads() {
    CHexBuilder hex;
    const Bytes first = PseudoRandomBytes(7, 160);
    const Bytes lone = PseudoRandomBytes(8, 16);
    const Bytes second = PseudoRandomBytes(9, 160);
    const Bytes last = PseudoRandomBytes(10, 32);
    hex.LinearAddress(0x1D00);
    for (std::uint16_t i = 0; i < 10; ++i) {
        hex.Data(static_cast<std::uint16_t>(16 * i), {first.data() + 16 * i, 16});
    }
    hex.Data(0x0100, {lone.data(), 16});
    hex.LinearAddress(0x1D01);
    for (std::uint16_t i = 0; i < 10; ++i) {
        hex.Data(static_cast<std::uint16_t>(16 * i), {second.data() + 16 * i, 16});
    }
    for (std::uint16_t i = 0; i < 2; ++i) {
        hex.Data(static_cast<std::uint16_t>(0x0200 + 16 * i), {last.data() + 16 * i, 16});
    }
    hex.EndOfFile();
    return {hex.Text(),
            {{0x9D000000, first}, {0x9D000100, lone}, {0x9D010000, second}, {0x9D010200, last}}};
}

Bytes ExpectedFlash(const Firmware& firmware) {
    Bytes flash(SimDevice::kFlashSize, 0xFF);
    for (const Block& block : firmware.blocks) {
        std::copy(block.bytes.begin(), block.bytes.end(),
                  flash.begin() + (block.address - SimDevice::kFlashBase));
    }
    return flash;
}

std::uint16_t SendsAllowed(std::uint8_t command) {
    return command == BOOT_CMD_READ_VERSION ? kVersionAttempts : kEraseAttempts;
}
std::uint16_t TimeoutOf(std::uint8_t command) {
    switch (command) {
        case BOOT_CMD_READ_VERSION:
            return kVersionTimeoutMs;
        case BOOT_CMD_ERASE:
            return kEraseTimeoutMs;
        case BOOT_CMD_PROGRAM:
            return kProgramTimeoutMs;
        default:
            return kCrcTimeoutMs;
    }
}

struct RunResult {
    std::vector<NotifyMessage> notes;
    bool crcMatched = false;
    std::vector<SimRequestRecord> log;
    bool flashMatchesFile = false;
};

// One update as the window drives it: version (30 x 200 ms), erase (3 x 5000 ms), the first
// program request (3 x 500 ms; the worker chains the rest), CRC (3 x 5000 ms). The window
// stops at the first time-out, at the CRC verdict, or at an answer to a step it is not in.
RunResult RunUpdate(const std::string& name, const Firmware& firmware, const SimOptions& options) {
    const CTempDir dir;
    EXPECT_FALSE(dir.Write(FirmwareFileName(), firmware.text).empty());

    RunResult run;
    VirtualClock clock(5000);
    SimDevice device(clock, options);
    device.Plug();
    CNotifyRecorder window;
    {
        CUpdateLink link(clock);
        link.HexFile().SetDirectory(dir.DirText());
        EXPECT_TRUE(link.OpenHexFile());
        EXPECT_EQ(link.OpenDevice(kBootVendorId, kBootProductId, nullptr), 1);
        link.StartWorker(&window);
        std::uint8_t step = BOOT_CMD_READ_VERSION;
        link.QueueRequest(step, kVersionAttempts, kVersionTimeoutMs);
        for (bool done = false; !done;) {
            const std::optional<NotifyMessage> note = window.Next();
            if (!note) {
                ADD_FAILURE() << name << ": the window heard nothing";
                break;
            }
            run.notes.push_back(*note);
            if (note->message != WM_BOOT_RESPONSE || note->wParam != step) {
                break;
            }
            switch (step) {
                case BOOT_CMD_READ_VERSION:
                    step = BOOT_CMD_ERASE;
                    link.QueueRequest(step, kEraseAttempts, kEraseTimeoutMs);
                    break;
                case BOOT_CMD_ERASE:
                    step = BOOT_CMD_PROGRAM;
                    done = !link.QueueRequest(step, kProgramAttempts, kProgramTimeoutMs);
                    break;
                case BOOT_CMD_PROGRAM:
                    step = BOOT_CMD_READ_CRC;
                    link.QueueRequest(step, kCrcAttempts, kCrcTimeoutMs);
                    break;
                default: {
                    const std::uint16_t deviceCrc = static_cast<std::uint16_t>(
                        AnswerByte(note->lParam, 0) | AnswerByte(note->lParam, 1) << 8);
                    run.crcMatched = deviceCrc == link.LocalCrc();
                    done = true;
                    break;
                }
            }
        }
        link.StopWorker();
    }
    run.log = device.RequestLog();
    Bytes flash(SimDevice::kFlashSize);
    device.ReadMemory(SimDevice::kFlashBase, flash.data(), SimDevice::kFlashSize);
    run.flashMatchesFile = flash == ExpectedFlash(firmware);
    return run;
}

struct Heard {
    std::uint32_t message;
    std::uintptr_t code;
    std::optional<std::intptr_t> why;  // a time-out's reason; an answer's bytes go unchecked
};
Heard R(std::uintptr_t code) {
    return {WM_BOOT_RESPONSE, code, std::nullopt};
}
// Every send went unanswered.
Heard T(std::uintptr_t code) {
    return {WM_BOOT_TIMEOUT, code, kTimeoutNoAnswer};
}
// The device went away: ended at once.
Heard G(std::uintptr_t code) {
    return {WM_BOOT_TIMEOUT, code, kTimeoutDeviceGone};
}

struct Scenario {
    const char* name;
    std::function<Firmware()> firmware;
    std::function<void(SimOptions&)> setUp;
    std::vector<Heard> heard;  // every notification, in order
    bool flashMatchesFile;
    std::map<std::uint8_t, int> frames;  // request frames the device took, per command
};

void AnswerFault(SimOptions& o, std::uint8_t command, int request, int attempts = 0) {
    o.faults.faultCommand = command;
    o.faults.faultRequest = request;
    o.faults.faultAttempts = attempts;
}

// Every fault the device can play, each with the one outcome the window must hear. Each row
// is its own test, so the rows run in parallel and fail by name.
const auto kPlain = [](SimOptions&) {};
const std::vector<Heard> kSuccess = {R(1), R(2), R(3), R(4)};

const Scenario kScenarios[] = {
    {"clean_update", TwentyThreeLines, kPlain, kSuccess, true, {{1, 1}, {2, 1}, {3, 3}, {4, 1}}},
    {"old_firmware_is_erased_first",
     TwentyThreeLines,
     [](SimOptions& o) { o.initialFill = 0x00; },
     kSuccess,
     true,
     {}},
    {"silent_device",
     TwentyThreeLines,
     [](SimOptions& o) { o.faults.silent = true; },
     {T(1)},
     false,
     {{1, 30}, {2, 0}}},
    {"no_answer_to_erase",
     TwentyThreeLines,
     [](SimOptions& o) {
         AnswerFault(o, 2, 1);
         o.faults.dropAnswer = true;
     },
     {R(1), T(2)},
     false,
     {{2, 3}, {3, 0}}},
    {"no_answer_to_the_second_program_request",
     TwentyThreeLines,
     [](SimOptions& o) {
         AnswerFault(o, 3, 2);
         o.faults.dropAnswer = true;
     },
     {R(1), R(2), T(3)},
     true,  // the device took the second request; the third holds the end-of-file record alone
     {{3, 1 + 3}, {4, 0}}},
    {"no_answer_to_crc",
     TwentyThreeLines,
     [](SimOptions& o) {
         AnswerFault(o, 4, 1);
         o.faults.dropAnswer = true;
     },
     {R(1), R(2), R(3), T(4)},
     true,
     {{4, 3}}},
    // The device gets the request again and applies the same records twice: harmless when
    // the request's own address record comes first.
    {"program_answer_lost_once",
     TwentyThreeLines,
     [](SimOptions& o) {
         AnswerFault(o, 3, 1, 1);
         o.faults.dropAnswer = true;
     },
     kSuccess,
     true,
     {{3, 4}}},
    {"crc_of_every_erase_answer_corrupt",
     TwentyThreeLines,
     [](SimOptions& o) {
         AnswerFault(o, 2, 1);
         o.faults.corruptCrc = true;
     },
     {R(1), T(2)},
     false,
     {{2, 3}}},
    {"crc_of_first_version_answer_corrupt",
     TwentyThreeLines,
     [](SimOptions& o) {
         AnswerFault(o, 1, 1, 1);
         o.faults.corruptCrc = true;
     },
     kSuccess,
     true,
     {{1, 2}}},
    {"noise_around_every_answer",
     TwentyThreeLines,
     [](SimOptions& o) {
         o.faults.noiseBefore = {0x00, 0x55, 0xAA, 0x03, 0x63, 0x30};
         o.faults.noiseAfter = {0x01, 0x02, 0x10};
     },
     kSuccess,
     true,
     {}},
    // Noise that ends in DLE turns every answer's SOH into data: no answer is ever good.
    {"noise_ending_in_dle_before_every_answer",
     TwentyThreeLines,
     [](SimOptions& o) {
         o.faults.noiseBefore = {0x55, 0x10};
     },
     {T(1)},
     false,
     {{1, 30}}},
    {"every_answer_split_after_its_first_byte",
     TwentyThreeLines,
     [](SimOptions& o) { o.faults.splitAt = 1; },
     kSuccess,
     true,
     {}},
    {"every_answer_split_right_after_a_dle",
     TwentyThreeLines,
     [](SimOptions& o) { o.faults.splitAt = 2; },
     kSuccess,
     true,
     {}},
    // Right before the EOT of the one-byte answers, between two DLEs of the version's.
    {"every_answer_split_after_four_bytes",
     TwentyThreeLines,
     [](SimOptions& o) { o.faults.splitAt = 4; },
     kSuccess,
     true,
     {}},
    // A valid code for another step is posted by its own code.
    // An answer is taken only for the request in flight: another command's code, or a code
    // that is no command, is dropped like a damaged frame and the retries run out.
    {"erase_answered_with_code_1",
     TwentyThreeLines,
     [](SimOptions& o) {
         AnswerFault(o, 2, 1);
         o.faults.answerCode = 1;
     },
     {R(1), T(2)},
     false,
     {{2, 3}}},
    {"first_erase_answer_has_code_5",
     TwentyThreeLines,
     [](SimOptions& o) {
         AnswerFault(o, 2, 1, 1);
         o.faults.answerCode = 5;
     },
     kSuccess,
     true,
     {{2, 2}}},
    {"erase_answered_with_unknown_code",
     TwentyThreeLines,
     [](SimOptions& o) {
         AnswerFault(o, 2, 1);
         o.faults.answerCode = 0x7E;
     },
     {R(1), T(2)},
     false,
     {{2, 3}}},
    {"first_erase_answer_has_unknown_code",
     TwentyThreeLines,
     [](SimOptions& o) {
         AnswerFault(o, 2, 1, 1);
         o.faults.answerCode = 0x00;
     },
     kSuccess,
     true,
     {{2, 2}}},
    {"crc_answer_late_just_inside_the_timeout",
     TwentyThreeLines,
     [](SimOptions& o) {
         AnswerFault(o, 4, 1);
         o.faults.lateMs = kCrcTimeoutMs - 10;
     },
     kSuccess,
     true,
     {{4, 1}}},
    {"crc_answer_late_just_outside_the_timeout",
     TwentyThreeLines,
     [](SimOptions& o) {
         AnswerFault(o, 4, 1);
         o.faults.lateMs = kCrcTimeoutMs + 100;
     },
     kSuccess,
     true,
     {{4, 2}}},
    {"erase_answer_later_than_every_attempt",
     TwentyThreeLines,
     [](SimOptions& o) {
         AnswerFault(o, 2, 1);
         o.faults.lateMs = 4 * kEraseTimeoutMs;
     },
     {R(1), T(2)},
     false,
     {{2, 3}}},
    {"unplugged_after_the_version",
     TwentyThreeLines,
     [](SimOptions& o) { o.faults.unplugAfter = 1; },
     {R(1), G(2)},
     false,
     {{2, 0}}},
    {"unplugged_during_programming",
     TwentyThreeLines,
     [](SimOptions& o) { o.faults.unplugAfter = 3; },
     {R(1), R(2), G(3)},
     false,
     {{3, 1}}},
    // A report that begins with a lone EOT after every answer completes no request: were the
    // answer before it taken again, the program request that is lost here would count as
    // answered, never be sent again, and leave its records out of the flash.
    {"stray_eot_after_every_answer_and_a_lost_program_request",
     TwentyThreeLines,
     [](SimOptions& o) {
         o.faults.strayEotAfterAnswer = true;
         o.faults.plan = [](std::uint8_t command, int request, int attempt) {
             SimFrameFault fault;
             fault.lostRequest = command == BOOT_CMD_PROGRAM && request == 2 && attempt == 1;
             return fault;
         };
     },
     kSuccess,
     true,
     {{1, 1}, {2, 1}, {3, 4}, {4, 1}}},
    // Not aimed at one request: the fifth answer of the run is the third program request's.
    {"every_fifth_answer_corrupt",
     TwentyThreeLines,
     [](SimOptions& o) { o.faults.corruptEvery = 5; },
     kSuccess,
     true,
     {{1, 1}, {2, 1}, {3, 4}, {4, 1}}},
    {"program_request_applied_twice",
     TwentyThreeLines,
     [](SimOptions& o) {
         AnswerFault(o, 3, 1);
         o.faults.applyTwice = true;
     },
     kSuccess,
     true,
     {}},
    // Applied again, each request lands where it did: the one whose reads met the address
    // record (it holds the record back), the one that the address record begins, and the one
    // that follows it.
    {"program_request_applied_twice_before_an_address_record",
     AddressRecordAmongTheReads,
     [](SimOptions& o) {
         AnswerFault(o, 3, 2);
         o.faults.applyTwice = true;
     },
     kSuccess,
     true,
     {{3, 5}}},
    {"program_request_applied_twice_beginning_with_an_address_record",
     AddressRecordAmongTheReads,
     [](SimOptions& o) {
         AnswerFault(o, 3, 3);
         o.faults.applyTwice = true;
     },
     kSuccess,
     true,
     {{3, 5}}},
    {"program_request_applied_twice_after_an_address_record",
     AddressRecordAmongTheReads,
     [](SimOptions& o) {
         AnswerFault(o, 3, 4);
         o.faults.applyTwice = true;
     },
     kSuccess,
     true,
     {{3, 5}}},
    {"missing_erase_over_old_firmware",
     TwentyThreeLines,
     [](SimOptions& o) {
         o.initialFill = 0x00;
         o.faults.skipErase = true;
     },
     kSuccess,
     false,
     {}},
};

class EndToEndScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(EndToEndScenario, EndsInExactlyOneCorrectOutcome) {
    const Scenario& c = GetParam();
    SimOptions options;
    c.setUp(options);
    const RunResult run = RunUpdate(c.name, c.firmware(), options);

    ASSERT_EQ(run.notes.size(), c.heard.size());
    for (std::size_t i = 0; i < c.heard.size(); ++i) {
        EXPECT_EQ(run.notes[i].message, c.heard[i].message) << "notification " << i;
        EXPECT_EQ(run.notes[i].wParam, c.heard[i].code) << "notification " << i;
        if (c.heard[i].why) {
            EXPECT_EQ(run.notes[i].lParam, *c.heard[i].why) << "notification " << i;
        }
    }
    EXPECT_EQ(run.flashMatchesFile, c.flashMatchesFile);
    if (run.notes.back().message == WM_BOOT_RESPONSE && run.notes.back().wParam == 4) {
        // The verdict: a matching CRC exactly when the flash holds the file.
        EXPECT_EQ(run.crcMatched, run.flashMatchesFile);
    }

    std::map<std::uint8_t, int> frames;
    std::map<std::pair<std::uint8_t, int>, std::uint32_t> lastSend;
    for (const SimRequestRecord& record : run.log) {
        ++frames[record.command];
        // Re-sends keep to the request's time-out and attempt count.
        const auto key = std::make_pair(record.command, record.request);
        if (record.attempt > 1) {
            EXPECT_GT(record.timeMs - lastSend[key], TimeoutOf(record.command))
                << "command " << int{record.command} << " attempt " << record.attempt;
        }
        EXPECT_LE(record.attempt, SendsAllowed(record.command));
        lastSend[key] = record.timeMs;
    }
    for (const auto& [command, count] : c.frames) {
        EXPECT_EQ(frames[command], count) << "frames of command " << int{command};
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, EndToEndScenario, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& row) {
                             return std::string(row.param.name);
                         });

// Requests of a file as the packing rule makes them: eleven records each, and every record but
// data beginning one.
std::size_t ProgramRequestsOf(const std::string& text) {
    std::size_t requests = 0;
    int inRequest = 0;
    for (std::size_t at = text.find(':'); at != std::string::npos; at = text.find(':', at + 1)) {
        const bool data = text.compare(at + 7, 2, "00") == 0;
        if (inRequest == 0 || inRequest == 11 || !data) {
            ++requests;
            inRequest = 0;
        }
        ++inRequest;
    }
    return requests;
}

// The program chain through a file of 23 record lines: requests of 11, 11 and 1 records, the
// window told once; and through a file large enough to need hundreds of requests.
TEST(EndToEnd, ProgramChainPacksElevenRecordsPerRequest) {
    struct Case {
        const char* name;
        Firmware firmware;
        std::vector<int> records;  // per program request; empty: only count them
        std::size_t requests;
    };
    FirmwareShape shape;
    shape.dataBytes = 48 * 1024;
    shape.gapEvery = 100;
    shape.bootBytes = 256;  // left out by the device and by the image alike
    const SyntheticFirmware big = MakeFirmware(shape);
    Firmware bigFirmware{big.text, {}};
    for (const PlacedBlock& block : big.program) {
        bigFirmware.blocks.push_back({block.address, block.bytes});
    }
    const Case cases[] = {
        // The end-of-file record begins the third request.
        {"twenty_three_lines", TwentyThreeLines(), {11, 11, 1}, 3},
        {"synthetic_48_kib_with_gaps", bigFirmware, {}, ProgramRequestsOf(big.text)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = RunUpdate(c.name, c.firmware, SimOptions{});
        ASSERT_EQ(run.notes.size(), 4u);
        EXPECT_EQ(run.notes[2].wParam, 3u);
        EXPECT_TRUE(run.crcMatched);
        EXPECT_TRUE(run.flashMatchesFile);
        std::vector<int> records;
        for (const SimRequestRecord& record : run.log) {
            if (record.command == BOOT_CMD_PROGRAM) {
                records.push_back(record.records);
            }
        }
        EXPECT_EQ(records.size(), c.requests);
        if (!c.records.empty()) {
            EXPECT_EQ(records, c.records);
        }
    }
}

// The named scenarios that the -sim programs and zelvor-uhid-bootloader offer, each through a
// whole update of a file of 49 program requests: each must do what its name says.
TEST(EndToEnd, NamedScenariosDoWhatTheirNamesSay) {
    struct Case {
        const char* name;
        std::vector<Heard> heard;
        bool flashMatchesFile;
        std::map<std::uint8_t, int> frames;  // request frames the device took, per command
    };
    const Case cases[] = {
        {"ok", kSuccess, true, {{1, 1}, {2, 1}, {3, 49}, {4, 1}}},
        {"silent", {T(1)}, false, {{1, 30}, {2, 0}}},
        {"no-answer-first", kSuccess, true, {{1, 2}, {2, 1}, {3, 49}, {4, 1}}},
        {"no-answer-erase", {R(1), T(2)}, false, {{2, 3}, {3, 0}}},
        {"no-answer-program", {R(1), R(2), T(3)}, false, {{3, 19 + 3}, {4, 0}}},
        {"no-answer-crc", {R(1), R(2), R(3), T(4)}, true, {{3, 49}, {4, 3}}},
        // 64 answers in all: the 5th, 10th, ... 60th are program answers, corrupt, and their
        // requests sent again; the CRC answer (64th) comes through.
        {"corrupt-every-5th", kSuccess, true, {{1, 1}, {2, 1}, {3, 49 + 12}, {4, 1}}},
        {"split-answers", kSuccess, true, {{1, 1}, {2, 1}, {3, 49}, {4, 1}}},
        {"crc-mismatch", kSuccess, false, {{3, 49}, {4, 1}}},
        // Frames 3 to 40 are program requests; the 39th request goes into a device that is gone.
        {"unplug", {R(1), R(2), G(3)}, false, {{1, 1}, {2, 1}, {3, 38}, {4, 0}}},
        {"unplug-early", {R(1), R(2), G(3)}, false, {{1, 1}, {2, 1}, {3, 4}, {4, 0}}},
        {"stray-eot", kSuccess, true, {{1, 1}, {2, 1}, {3, 49}, {4, 1}}},
    };
    FirmwareShape shape;
    // The address record and 512 data records, 11 a request: 47; the start address and the
    // end-of-file record, one request each: 49.
    shape.dataBytes = 8 * 1024;
    const SyntheticFirmware synthetic = MakeFirmware(shape);
    Firmware firmware{synthetic.text, {}};
    for (const PlacedBlock& block : synthetic.program) {
        firmware.blocks.push_back({block.address, block.bytes});
    }
    for (const SimScenario& scenario : SimScenarios()) {
        SCOPED_TRACE(scenario.name);
        SimOptions options;
        scenario.apply(options);
        if (!scenario.plugged) {
            VirtualClock clock;
            SimDevice device(clock, options);
            CUpdateLink link(clock);
            EXPECT_EQ(link.OpenDevice(kBootVendorId, kBootProductId, nullptr), 0);
            continue;
        }
        const Case* c = nullptr;
        for (const Case& candidate : cases) {
            c = std::string_view(candidate.name) == scenario.name ? &candidate : c;
        }
        ASSERT_NE(c, nullptr) << "a scenario without an expected outcome";
        const RunResult run = RunUpdate(c->name, firmware, options);
        ASSERT_EQ(run.notes.size(), c->heard.size());
        for (std::size_t i = 0; i < c->heard.size(); ++i) {
            EXPECT_EQ(run.notes[i].message, c->heard[i].message) << "notification " << i;
            EXPECT_EQ(run.notes[i].wParam, c->heard[i].code) << "notification " << i;
            if (c->heard[i].why) {
                EXPECT_EQ(run.notes[i].lParam, *c->heard[i].why) << "notification " << i;
            }
        }
        EXPECT_EQ(run.flashMatchesFile, c->flashMatchesFile);
        if (c->heard.size() == 4 && c->heard.back().message == WM_BOOT_RESPONSE) {
            EXPECT_EQ(run.crcMatched, c->flashMatchesFile);
        }
        std::map<std::uint8_t, int> frames;
        for (const SimRequestRecord& record : run.log) {
            ++frames[record.command];
        }
        for (const auto& [command, count] : c->frames) {
            EXPECT_EQ(frames[command], count) << "frames of command " << int{command};
        }
    }
    EXPECT_EQ(FindSimScenario("no-such-scenario"), nullptr);
    EXPECT_EQ(FindSimScenario("ok"), &SimScenarios()[0]);
}

}  // namespace
