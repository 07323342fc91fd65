// The simulated bootloader on its own: hand-built request frames in, answers, flash contents,
// timing and faults out. No link involved.

#include "sim/sim_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "checksum/crc16.h"
#include "hid/hid_channel.h"
#include "hid/hid_report.h"
#include "sim/sim_framing.h"
#include "sim/virtual_clock.h"
#include "tests/sim/sim_test_support.h"

namespace {

// First address of the program flash window as the CPU sees it. The rows below reach it through
// the linear bases 0x1D00 and 0x9D00 alike, and they put the window's end at 0x9D500000, the first
// address where data is counted as outside.
constexpr std::uint32_t kFlash = 0x9D000000;

// One plugged device and one channel already open to it, built anew for each test, so flash
// contents, request counts and the log start fresh. The declaration order of the members matters:
// the device is constructed with the clock and must be destroyed before it, and the channel goes
// first of all.
class SimDeviceTest : public ::testing::Test {
protected:
    // The device has to be plugged before Find can see it. A fatal assertion here makes the
    // framework skip the test body, so no test runs on a channel that failed to open.
    void SetUp() override {
        device.Plug();
        ASSERT_EQ(channel.Find(kBootVendorId, kBootProductId, nullptr), 1);
    }

    // Sends the frame bytes exactly as given, valid or not, and waits for one answer in simulated
    // time. The write is checked with EXPECT because a fatal assertion needs a function that
    // returns void. Callers that must tell silence from a damaged answer use this rather than Ask.
    std::optional<AnswerReader::Answer> Exchange(const Bytes& frame) {
        EXPECT_EQ(channel.Write(frame.data(), static_cast<int>(frame.size())), 1);
        return AnswerReader().Read(channel);
    }
    // The answer's message, or an empty one when nothing (or nothing valid) came.
    Bytes Ask(const Bytes& message) {
        // Frame adds the CRC, the escapes and the frame marks, so callers pass the plain message:
        // command code first, then its payload. Silence and a bad CRC both come back as an empty
        // message, which no good answer can equal because an answer starts with its code.
        const auto answer = Exchange(Frame(message));
        return answer && answer->crcGood ? answer->message : Bytes{};
    }
    // Looks straight into the simulated flash without sending a request, so a check on contents
    // adds nothing to the request log and does not depend on the CRC command working.
    Bytes Memory(std::uint32_t address, std::uint32_t count) {
        Bytes bytes(count);
        device.ReadMemory(address, bytes.data(), count);
        return bytes;
    }

    VirtualClock clock{1000};
    SimDevice device{clock};
    CHidChannel channel;
};

// Host and device each have their own CRC routine, and each frame relies on the two agreeing. The
// fixed values pin both to the same CRC-16 (polynomial 0x1021, start value 0, no reflection), for
// which 0x31C3 is the well-known check value of "123456789".
TEST(SimFraming, DeviceCrcAgreesWithTheHostsCrc16) {
    struct Case {
        const char* name;
        std::string text;
        std::uint16_t expected;
    };
    // Starts with a zero byte. The string keeps its own length, so all 256 bytes reach the CRC
    // where a C string would end at once.
    std::string allBytes;
    for (int i = 0; i < 256; ++i) {
        allBytes.push_back(static_cast<char>(i));
    }
    // The last row has no literal: its expected value comes from the host's Crc16, so there it is
    // the device's routine that is being compared. The empty row fixes the start value, since with
    // no input the CRC is whatever it began as.
    const Case cases[] = {
        {"empty", "", 0x0000},
        {"check_value", "123456789", 0x31C3},
        {"abc", "abc", 0x9DD6},
        {"every_byte_value", allBytes,
         Crc16(reinterpret_cast<const std::uint8_t*>(allBytes.data()), 256)},
    };
    for (const Case& c : cases) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(c.text.data());
        const auto size = static_cast<std::uint32_t>(c.text.size());
        EXPECT_EQ(SimCrc16(0, data, size), c.expected) << c.name;
        EXPECT_EQ(Crc16(data, size), c.expected) << c.name;
    }
}

TEST_F(SimDeviceTest, AnswersEachCommandAsTheContractSays) {
    std::uint8_t blank[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    const std::uint16_t blankCrc = Crc16(blank, 4);
    Bytes badCrc = Frame({0x01});
    badCrc[2] ^= 0x01;  // the CRC's low byte (after the escaped command)
    struct Case {
        const char* name;
        Bytes frame;
        Bytes answer;  // empty: no answer
    };
    // The first row spells out the wire format: SOH, DLE 01 for the command, then CRC 0x1021 low
    // byte first as 21 and DLE 10, then EOT. In the row too short for a CRC, the two zero bytes
    // would match the CRC of an empty message, so it must be the length that rules it out. The
    // filler row has EOT bytes but no SOH, so no frame ever begins. The range row asks for 16 MiB
    // plus one byte.
    const Case cases[] = {
        {"version_as_written_on_the_wire", {0x01, 0x10, 0x01, 0x21, 0x10, 0x10, 0x04}, {1, 1, 4}},
        {"erase", Frame({0x02}), {2}},
        {"crc_of_blank_flash",
         Frame(CrcMessage(kFlash, 4)),
         {4, static_cast<std::uint8_t>(blankCrc & 0xFF), static_cast<std::uint8_t>(blankCrc >> 8)}},
        {"program_without_records", Frame({0x03}), {3}},
        {"silent_gets_no_answer", Frame({0x05}), {}},
        {"unknown_code_gets_no_answer", Frame({0x42}), {}},
        {"code_zero_gets_no_answer", Frame({0x00}), {}},
        {"crc_request_too_short", Frame({0x04, 0x00, 0x00, 0x00, 0x9D}), {}},
        {"crc_range_longer_than_16_mib", Frame(CrcMessage(kFlash, 0x01000001)), {}},
        {"damaged_frame", badCrc, {}},
        {"too_short_for_a_crc", {0x01, 0x00, 0x00, 0x04}, {}},
        {"filler_only", {0xFF, 0xFF, 0x04, 0x04}, {}},
    };
    for (const Case& c : cases) {
        const auto answer = Exchange(c.frame);
        // Silence is part of the contract for these rows, so the check is that nothing at all
        // came, not even a damaged answer. That is why the test goes through Exchange.
        if (c.answer.empty()) {
            EXPECT_FALSE(answer.has_value()) << c.name;
        } else {
            ASSERT_TRUE(answer.has_value()) << c.name;
            EXPECT_TRUE(answer->crcGood) << c.name;
            EXPECT_EQ(answer->message, c.answer) << c.name;
        }
    }
    // Starting from the device's current options keeps the other settings as they are. The new
    // version takes effect on the plugged device at the next request, without another Find.
    SimOptions options = device.Options();
    options.versionMajor = 0xFE;  // a byte that the window shows as a signed number
    options.versionMinor = 0x10;  // and one that needs an escape
    device.SetOptions(options);
    EXPECT_EQ(Ask({0x01}), (Bytes{1, 0xFE, 0x10}));
}

// Where data lands: the address rules of the flash image, applied record by record, with the
// bases carried from one request to the next.
TEST_F(SimDeviceTest, PlacesDataByTheImagesAddressRules) {
    // One row sends its requests as separate frames, then looks at one place in memory and at how
    // far three counters moved. The counters tell apart outcomes that look the same in memory: a
    // byte dropped outside the window and one refused at boot flash both leave 0xFF behind.
    struct Case {
        const char* name;
        std::vector<Bytes> requests;  // program messages, in order
        std::uint32_t address;
        Bytes expected;  // memory there afterwards
        // Payload bytes, not records. In the row cut at the window's end, one record of four bytes
        // at 0x9D4FFFFE gives two programmed and two outside.
        std::uint64_t programmed, outside, bootFlash;
    };
    // A linear record supplies the upper 16 address bits: 0x1D01 with offset 0x0020 lands at
    // 0x9D010020. A segment record supplies a base shifted left by four: 0xFFFF with offset 0xFFFF
    // makes 0x10FFEF, below the window. Had the linear base 0x1D00 survived, the byte would land
    // inside the window and count as programmed. In the opposite order, a kept segment base of
    // 0x10000 would move the byte from kFlash + 5 to kFlash + 0x10005.
    const Case cases[] = {
        {"linear_1D00",
         {ProgramMessage({LinearRecord(0x1D00), DataRecord(0x0010, {0xAA, 0xBB})})},
         kFlash + 0x10,
         {0xAA, 0xBB},
         2,
         0,
         0},
        {"linear_9D00_same_place",
         {ProgramMessage({LinearRecord(0x9D00), DataRecord(0, {0x11})})},
         kFlash,
         {0x11},
         1,
         0,
         0},
        {"bases_persist_across_requests",
         {ProgramMessage({LinearRecord(0x1D01)}), ProgramMessage({DataRecord(0x0020, {0x77})})},
         kFlash + 0x10020,
         {0x77},
         1,
         0,
         0},
        {"record_past_the_window_end_is_cut",
         {ProgramMessage({LinearRecord(0x1D4F), DataRecord(0xFFFE, {1, 2, 3, 4})})},
         0x9D4FFFFE,
         {1, 2},
         2,
         2,
         0},
        {"boot_flash_is_never_written",
         {ProgramMessage({LinearRecord(0x1FC0), DataRecord(0, {0x55})})},
         0x9FC00000,
         {0xFF},
         0,
         0,
         1},
        {"above_boot_flash_dropped_too",
         {ProgramMessage({LinearRecord(0xBD00), DataRecord(0, {0x55})})},
         kFlash,
         {0xFF},
         0,
         0,
         1},
        {"no_address_record_lands_below_the_window",
         {ProgramMessage({DataRecord(0, {0x42})})},
         kFlash,
         {0xFF},
         0,
         1,
         0},
        {"segment_record_clears_the_linear_base",
         {ProgramMessage(
             {LinearRecord(0x1D00), SegmentRecord(0xFFFF), DataRecord(0xFFFF, {0x42})})},
         kFlash,
         {0xFF},
         0,
         1,
         0},
        {"linear_record_clears_the_segment_base",
         {ProgramMessage({SegmentRecord(0x1000), LinearRecord(0x1D00), DataRecord(5, {0x42})})},
         kFlash + 5,
         {0x42},
         1,
         0,
         0},
        {"end_of_file_clears_the_bases",
         {ProgramMessage({LinearRecord(0x1D00), EndRecord()}),
          ProgramMessage({DataRecord(0, {0x42})})},
         kFlash,
         {0xFF},
         0,
         1,
         0},
        {"start_linear_clears_the_bases",
         {ProgramMessage(
             {LinearRecord(0x1D00), HexRecord(0x05, 0, {0x9D, 0, 0, 0}), DataRecord(0, {0x42})})},
         kFlash,
         {0xFF},
         0,
         1,
         0},
    };
    for (const Case& c : cases) {
        // Without it rows would disturb each other: the second one leaves 0x11 at kFlash, where
        // later rows expect 0xFF, and a linear base left behind would put their data inside the
        // window.
        ASSERT_EQ(Ask({0x02}), Bytes{2}) << c.name;  // erase: fresh flash and bases
        // The counters belong to the device and the rows share one device, so each row compares
        // the difference and not the total.
        const SimStats before = device.Stats();
        for (const Bytes& request : c.requests) {
            EXPECT_EQ(Ask(request), Bytes{3}) << c.name;
        }
        const SimStats after = device.Stats();
        EXPECT_EQ(Memory(c.address, static_cast<std::uint32_t>(c.expected.size())), c.expected)
            << c.name;
        EXPECT_EQ(after.bytesProgrammed - before.bytesProgrammed, c.programmed) << c.name;
        EXPECT_EQ(after.bytesOutsideFlash - before.bytesOutsideFlash, c.outside) << c.name;
        EXPECT_EQ(after.bytesBootFlash - before.bytesBootFlash, c.bootFlash) << c.name;
    }
}

TEST_F(SimDeviceTest, ProgrammingClearsBitsOnlyAndEraseSetsThem) {
    // A second device that is never plugged: its memory can be read directly, while the channel
    // stays connected to the fixture's device.
    SimOptions options;
    options.initialFill = 0x3C;  // an old firmware's byte
    SimDevice oldDevice(clock, options);
    Bytes old(1);
    oldDevice.ReadMemory(kFlash + 7, old.data(), 1);
    EXPECT_EQ(old, Bytes{0x3C});

    // Flash programming can turn ones into zeros but not back, so a write acts as an AND with what
    // is there: 0x0F stays over erased 0xFF, and 0xF0 on top of it leaves 0x0F & 0xF0 = 0x00.
    ASSERT_EQ(Ask(ProgramMessage({LinearRecord(0x1D00), DataRecord(0, {0x0F})})), Bytes{3});
    // Carries no linear record and still hits the same byte, because the base from the previous
    // request remains in force.
    ASSERT_EQ(Ask(ProgramMessage({DataRecord(0, {0xF0})})), Bytes{3});
    EXPECT_EQ(Memory(kFlash, 1), Bytes{0x00}) << "no erase in between: bits stay cleared";
    ASSERT_EQ(Ask({0x02}), Bytes{2});
    EXPECT_EQ(Memory(kFlash, 1), Bytes{0xFF});
    // The linear record is needed again here, since the erase has reset the bases along with the
    // flash.
    ASSERT_EQ(Ask(ProgramMessage({LinearRecord(0x1D00), DataRecord(0, {0xF0})})), Bytes{3});
    EXPECT_EQ(Memory(kFlash, 1), Bytes{0xF0});
}

// A bad record anywhere must stop the whole request before the first byte is programmed. Each row
// therefore puts a good record in front of the bad one and checks that the good one left no trace.
TEST_F(SimDeviceTest, RejectsAMalformedProgramRequestWholeAndSaysNothing) {
    // The checksum is a record's last byte. Inverting it spoils the record's sum and leaves its
    // length and address intact.
    Bytes badChecksum = DataRecord(0x10, {0x22});
    badChecksum.back() ^= 0xFF;
    Bytes cutShort = DataRecord(0x10, {0x22, 0x33});
    // With the checksum byte gone, the record's length field still announces two data bytes and a
    // checksum, so the record reaches one byte beyond the end of the message.
    cutShort.resize(cutShort.size() - 1);
    struct Case {
        const char* name;
        Bytes badRecord;
    };
    const Case cases[] = {
        {"bad_checksum", badChecksum},
        {"record_runs_past_the_payload", cutShort},
        {"linear_record_without_its_value", HexRecord(0x04, 0, {0x1D})},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Ask({0x02}), Bytes{2}) << c.name;
        // The bad record is appended before Ask frames the message, so the frame's CRC is correct
        // and the refusal can come only from reading the records. Had the first data record been
        // applied, kFlash would hold 0x11.
        Bytes message = ProgramMessage({LinearRecord(0x1D00), DataRecord(0, {0x11})});
        message.insert(message.end(), c.badRecord.begin(), c.badRecord.end());
        EXPECT_EQ(Ask(message), Bytes{}) << c.name;
        EXPECT_EQ(Memory(kFlash, 1), Bytes{0xFF}) << c.name << ": the good record was applied";
        // The log separates a request that was refused from one that is meant to have no answer,
        // which looks the same on the wire.
        EXPECT_EQ(device.RequestLog().back().answer, SimAnswer::Rejected) << c.name;
    }
}

// A request frame reassembled across reports wherever the boundary falls, even between a DLE
// and the byte it escapes; bytes before SOH and the filler after EOT disregarded.
TEST_F(SimDeviceTest, ReassemblesARequestSplitAtAnyByte) {
    // Holds SOH, EOT and DLE as plain data, so the frame contains several escapes and the moving
    // split passes through the middle of each of them.
    const Bytes data = {0x01, 0x04, 0x10, 0x10, 0xAB, 0x01, 0x04, 0x55};
    const Bytes frame = Frame(ProgramMessage({LinearRecord(0x1D00), DataRecord(0x0100, data)}));
    // Both parts of the frame must fit in one report of 64 bytes each, whatever the split.
    ASSERT_LT(frame.size(), 64u);
    for (std::size_t split = 1; split < frame.size(); ++split) {
        ASSERT_EQ(Ask({0x02}), Bytes{2});
        // 65 bytes: a leading report number of zero and the 64 bytes of payload.
        std::uint8_t first[65];
        std::uint8_t second[65];
        std::memset(first, 0xFF, sizeof first);
        std::memset(second, 0xFF, sizeof second);
        first[0] = second[0] = 0x00;
        // The first part is pushed to the very end of its report. For a split of 3 it fills
        // indexes 62 to 64, with filler before it. Filler after it would sit between the two parts
        // and be taken for frame data.
        std::memcpy(first + 1 + 64 - split, frame.data(), split);
        std::memcpy(second + 1, frame.data() + split, frame.size() - split);
        // The reports go to the device directly, because channel.Write does its own cutting into
        // reports and would not allow a free choice of the boundary. The answer is still read
        // through the channel.
        ASSERT_TRUE(device.TakeOutputReport(first));
        ASSERT_TRUE(device.TakeOutputReport(second));
        const auto answer = AnswerReader().Read(channel);
        ASSERT_TRUE(answer.has_value()) << "split " << split;
        EXPECT_EQ(answer->message, Bytes{3}) << "split " << split;
        EXPECT_EQ(Memory(kFlash + 0x100, 8), data) << "split " << split;
    }

    // A frame of many reports, and one longer than the device's 1000-byte buffer.
    Bytes records = ProgramMessage({LinearRecord(0x1D00)});
    // Each data byte is 0x10 and so takes two bytes on the wire. The 440 data bytes become 880,
    // which brings the frame close to the limit with just eleven records.
    for (std::uint16_t i = 0; i < 11; ++i) {
        const Bytes record =
            DataRecord(static_cast<std::uint16_t>(0x200 + 40 * i), Bytes(40, 0x10));
        records.insert(records.end(), record.begin(), record.end());
    }
    const Bytes longFrame = Frame(records);
    ASSERT_GT(longFrame.size(), 900u);
    ASSERT_LE(longFrame.size(), 1000u);
    const auto longAnswer = Exchange(longFrame);
    ASSERT_TRUE(longAnswer.has_value());
    EXPECT_EQ(longAnswer->message, Bytes{3});
    // Reads the last byte of the last record and the one after it: 0x10 shows that the tail of the
    // long frame arrived, 0xFF that nothing was written beyond it.
    EXPECT_EQ(Memory(kFlash + 0x200 + 440 - 1, 2), (Bytes{0x10, 0xFF}));
    // One more valid record adds at least 85 bytes on the wire and takes the frame over 1000.
    // Without escapes the message would be about 550 bytes, so the limit applies to the bytes as
    // sent.
    Bytes overlong = records;
    const Bytes more = DataRecord(0x400, Bytes(40, 0x10));
    overlong.insert(overlong.end(), more.begin(), more.end());
    EXPECT_FALSE(Exchange(Frame(overlong)).has_value());
    EXPECT_EQ(device.RequestLog().back().answer, SimAnswer::Rejected);
}

TEST_F(SimDeviceTest, CrcRequestReadsOutsideTheFlashAsErased) {
    // Puts data at both ends of the window in one request: three bytes at its start and, after a
    // second linear record, two bytes at its last two addresses.
    ASSERT_EQ(Ask(ProgramMessage({LinearRecord(0x1D00), DataRecord(0, {1, 2, 3}),
                                  LinearRecord(0x1D4F), DataRecord(0xFFFE, {4, 5})})),
              Bytes{3});
    struct Case {
        const char* name;
        std::uint32_t start;
        Bytes expected;  // the memory the CRC must cover
    };
    // A range that crosses an edge is answered, not refused, and its outside part counts as 0xFF.
    // Two bytes before kFlash the four bytes are FF FF 01 02; from 0x9D4FFFFE they are 04 05 FF
    // FF.
    const Case cases[] = {
        {"inside", kFlash, {1, 2, 3, 0xFF}},
        {"below_the_window", kFlash - 2, {0xFF, 0xFF, 1, 2}},
        {"past_the_window", 0x9D4FFFFE, {4, 5, 0xFF, 0xFF}},
        {"nowhere_near", 0x00000010, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        const std::uint16_t crc = Crc16(c.expected.data(), 4);
        EXPECT_EQ(Ask(CrcMessage(c.start, 4)), (Bytes{4, static_cast<std::uint8_t>(crc & 0xFF),
                                                      static_cast<std::uint8_t>(crc >> 8)}))
            << c.name;
    }
}

// Time here is the virtual clock's, so the figures are exact and the test itself does not wait.
// Reports cost 1 ms each in either direction, and the device's own work comes on top.
TEST_F(SimDeviceTest, TakesTimeAsAFullSpeedDeviceWould) {
    std::uint8_t report[64];
    // A pattern that no step writes by itself, so a read that touched the buffer without
    // delivering a report would show.
    std::memset(report, 0xA5, sizeof report);
    const std::uint32_t t0 = clock.NowMs();
    EXPECT_EQ(channel.ReadReport(report, 64), 0);
    EXPECT_EQ(clock.NowMs() - t0, 100u) << "an idle read waits its whole bound";
    EXPECT_EQ(report[0], 0xA5) << "and leaves the destination untouched";

    struct Case {
        const char* name;
        Bytes message;
        std::uint32_t answerMs;  // from the end of the write until the answer is read
    };
    Bytes records = ProgramMessage({LinearRecord(0x1D00)});
    for (std::uint16_t i = 0; i < 10; ++i) {
        const Bytes record = DataRecord(static_cast<std::uint16_t>(16 * i), Bytes(16, 0x20));
        records.insert(records.end(), record.begin(), record.end());
    }
    // The last 1 ms in each row is the answer's own report. Erasing takes a fixed 400 ms, while
    // programming grows with the number of data bytes.
    const Case cases[] = {
        {"version", {0x01}, 1},
        {"erase", {0x02}, 400 + 1},
        // 160 bytes at 20 us each are 3.2 ms of programming; the 0.2 ms carry over.
        {"program_160_bytes", records, 3 + 1},
    };
    std::uint64_t reportsOut = 0;
    for (const Case& c : cases) {
        const Bytes frame = Frame(c.message);
        const int reports = OutputReportCount(static_cast<int>(frame.size()));
        reportsOut += static_cast<std::uint64_t>(reports);
        const std::uint32_t start = clock.NowMs();
        ASSERT_EQ(channel.Write(frame.data(), static_cast<int>(frame.size())), 1);
        EXPECT_EQ(clock.NowMs() - start, static_cast<std::uint32_t>(reports))
            << c.name << ": one report per ms";
        // Taken after the write has returned, so the time for sending the request, which depends
        // on its length, stays out of the answer time.
        const std::uint32_t written = clock.NowMs();
        ASSERT_TRUE(AnswerReader().Read(channel).has_value()) << c.name;
        EXPECT_EQ(clock.NowMs() - written, c.answerMs) << c.name;
    }
    const SimStats stats = device.Stats();
    // Version and erase fit in one report each, so a total above three means the program request
    // needed at least two. Otherwise the check of one report per ms would not have covered a
    // longer frame.
    ASSERT_GT(reportsOut, 3u) << "the program request takes several reports";
    EXPECT_EQ(stats.outputReports, reportsOut);
    EXPECT_EQ(stats.inputReports, 3u);
    // The floor adds up what the link and the flash need at least: 1 ms for each report in both
    // directions, 400 ms for the erase and 3.2 ms for the 160 bytes. The 100 ms of the idle read
    // at the start are not part of it.
    EXPECT_EQ(stats.floorUs, (reportsOut + 3) * 1000u + 400000u + 160u * 20u);
}

TEST(SimFaults, InjectsFaultsIntoTheAnswersOfOneRequest) {
    VirtualClock clock;
    struct Case {
        const char* name;
        SimFaults faults;
        std::vector<Bytes> messages;  // sent in order; a repeat is a re-send
        std::vector<int> answered;    // 1: a good answer, 0: none, -1: a damaged one
        Bytes lastAnswer;             // the last good answer's message
    };
    // Aims a fault at one request. Command 0 stands for any command, and the request number then
    // counts across all of them. Attempts 0 means the fault holds for each re-send too, while 1
    // limits it to the first send.
    auto faults = [](std::uint8_t command, int request, int attempts) {
        SimFaults f;
        f.faultCommand = command;
        f.faultRequest = request;
        f.faultAttempts = attempts;
        return f;
    };
    SimFaults silent;
    silent.silent = true;
    // Any command, second request, all attempts: the erase and its re-send go unanswered, and the
    // CRC request after them, being the third, is answered again.
    SimFaults dropSecond = faults(0, 2, 0);
    dropSecond.dropAnswer = true;
    // The first erase request, first attempt only, so that the identical re-send gets through.
    SimFaults dropFirstAttempt = faults(2, 1, 1);
    dropFirstAttempt.dropAnswer = true;
    SimFaults corrupt = faults(1, 1, 0);
    corrupt.corruptCrc = true;
    SimFaults wrongCode = faults(2, 1, 0);
    wrongCode.answerCode = 1;
    SimFaults unknownCode = faults(2, 1, 0);
    unknownCode.answerCode = 0x7E;
    // A changed answer code still counts as a good answer, as the CRC is made to fit the changed
    // message. Finding the wrong code is left to whoever compares it with the request.
    const Case cases[] = {
        {"silent", silent, {{0x01}, {0x02}}, {0, 0}, {}},
        {"drop_a_request_and_its_resends",
         dropSecond,
         {{0x01}, {0x02}, {0x02}, CrcMessage(kFlash, 4)},
         {1, 0, 0, 1},
         {}},
        {"drop_only_the_first_attempt", dropFirstAttempt, {{0x02}, {0x02}}, {0, 1}, {2}},
        {"corrupt_crc", corrupt, {{0x01}, {0x01}}, {-1, -1}, {}},
        {"wrong_code", wrongCode, {{0x02}}, {1}, {1}},
        {"unknown_code", unknownCode, {{0x02}}, {1}, {0x7E}},
    };
    for (const Case& c : cases) {
        SimOptions options;
        options.faults = c.faults;
        // A new device for each row, because requests and attempts are counted per device and
        // would otherwise run on from the row before.
        SimDevice faulty(clock, options);
        faulty.Plug();
        CHidChannel faultyChannel;
        ASSERT_EQ(faultyChannel.Find(kBootVendorId, kBootProductId, nullptr), 1) << c.name;
        Bytes last;
        for (std::size_t i = 0; i < c.messages.size(); ++i) {
            const Bytes frame = Frame(c.messages[i]);
            faultyChannel.Write(frame.data(), static_cast<int>(frame.size()));
            const auto answer = AnswerReader().Read(faultyChannel);
            const int seen = !answer ? 0 : answer->crcGood ? 1 : -1;
            EXPECT_EQ(seen, c.answered[i]) << c.name << " message " << i;
            if (seen == 1) {
                last = answer->message;
            }
        }
        // An empty expectation means the row does not check the message, even if a good answer
        // came, as in the row with the dropped request.
        if (!c.lastAnswer.empty()) {
            EXPECT_EQ(last, c.lastAnswer) << c.name;
        }
        // The device counts attempts of one request by identical frames.
        const auto log = faulty.RequestLog();
        // Frames are logged even when the device stays silent, so the log lines up with the
        // messages one to one.
        ASSERT_EQ(log.size(), c.messages.size()) << c.name;
        for (std::size_t i = 1; i < log.size(); ++i) {
            // For the dropped-request row the attempts run 1, 1, 2, 1: a different frame starts
            // again at 1.
            const bool repeat = c.messages[i] == c.messages[i - 1];
            EXPECT_EQ(log[i].attempt, repeat ? log[i - 1].attempt + 1 : 1) << c.name;
        }
    }
}

// A plan draws the fault of every request frame: asked once per frame with a good CRC, with the
// numbers the request log gives that frame.
TEST(SimFaults, APlanIsAskedForEveryGoodRequestFrame) {
    VirtualClock clock;
    struct Call {
        std::uint8_t command;
        int request;
        int attempt;
        // Lets the whole list of calls be compared at once, order included.
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    SimOptions options;
    // Records what the device passes in and loses just the first erase frame. The list is captured
    // by reference and is declared before the device, so it outlives it.
    options.faults.plan = [&calls](std::uint8_t command, int request, int attempt) {
        calls.push_back({command, request, attempt});
        SimFrameFault fault;
        fault.lostRequest = command == 0x02 && attempt == 1;
        return fault;
    };
    SimDevice device(clock, options);
    device.Plug();
    CHidChannel channel;
    ASSERT_EQ(channel.Find(kBootVendorId, kBootProductId, nullptr), 1);
    Bytes damaged = Frame({0x01});
    // The frame reads 01 10 01 21 10 10 04, so this turns the escaped command byte 01 into 00. The
    // CRC that follows still belongs to 01, and the frame fails its check.
    damaged[2] ^= 0x01;
    // The damaged frame brings no call, so seven frames give six calls. Request numbers count per
    // command: the erase is request 1 although a version request came before it. The two program
    // frames differ in one payload byte, which makes them requests 1 and 2 and not a re-send.
    const std::vector<Bytes> frames = {
        Frame({0x01}),       Frame({0x01}),       damaged, Frame({0x02}), Frame({0x02}),
        Frame({0x03, 0x00}), Frame({0x03, 0x01}),
    };
    for (const Bytes& frame : frames) {
        ASSERT_EQ(channel.Write(frame.data(), static_cast<int>(frame.size())), 1);
        // Reading takes a possible answer off the queue before the next frame goes out. Its
        // content does not matter here, as the log tells how each frame fared.
        AnswerReader().Read(channel);
    }
    const std::vector<Call> expected = {{1, 1, 1}, {1, 1, 2}, {2, 1, 1},
                                        {2, 1, 2}, {3, 1, 1}, {3, 2, 1}};
    EXPECT_EQ(calls, expected);
    // The lost erase frame counts as the erase request's first attempt.
    const std::vector<SimRequestRecord> log = device.RequestLog();
    // Damaged and lost frames are logged as well, so a log index matches the index in the list of
    // frames, which does not hold for the plan's calls.
    ASSERT_EQ(log.size(), frames.size());
    EXPECT_EQ(log[2].answer, SimAnswer::Rejected);
    EXPECT_EQ(log[3].answer, SimAnswer::Lost);
    EXPECT_EQ(log[3].attempt, 1);
    EXPECT_EQ(log[4].answer, SimAnswer::Answered);
    EXPECT_EQ(log[4].attempt, 2);
}

// Each row gives the plan's fault to the first attempt, re-sends where needed, and compares
// everything that is heard, with its timing. Faults on the way in and on the way out can look
// alike to the host, so some rows also look at the flash to see whether the request was carried
// out.
TEST(SimFaults, APlansFaultShapesTheAnswerOfItsFrame) {
    struct Heard {
        Bytes message;
        bool crcGood;
        std::uint32_t afterMs;  // from the end of the write to the answer's last report
        bool operator==(const Heard&) const = default;
    };
    struct Case {
        const char* name;
        SimFrameFault fault;  // for the first attempt; the others are clean
        SimFaults scenario;   // the scenario-wide faults beside the plan
        Bytes message;
        int sends;
        std::vector<std::vector<Heard>> heard;  // per send
        // A negative value skips the check, for requests that do not change the flash.
        int flashAfterFirst;                    // the flash's first byte after the first send
    };
    // Starts from a clean fault and lets the caller set just the fields its row is about.
    const auto fault = [](auto set) {
        SimFrameFault f;
        set(f);
        return f;
    };
    SimFaults lateScenario;  // the one-request fault: the first version answer 100 ms late
    lateScenario.faultCommand = 1;
    lateScenario.faultRequest = 1;
    lateScenario.lateMs = 100;
    SimFaults noisyScenario;  // 70 bytes of noise would push the split frame into a third report
    noisyScenario.noiseBefore = Bytes(70, 0x66);
    const Bytes crc = CrcMessage(kFlash, 4);
    // Each case's flash starts with a byte of old firmware, so that an erase shows.
    const std::uint8_t held[4] = {0x00, 0xFF, 0xFF, 0xFF};
    const std::uint16_t heldCrc = Crc16(held, 4);
    const Bytes crcAnswer = {4, static_cast<std::uint8_t>(heldCrc & 0xFF),
                             static_cast<std::uint8_t>(heldCrc >> 8)};
    // The lost and the dropped erase are heard the same way: nothing at first, then an answer
    // after 400 + 1 ms. The flash tells them apart after the first send: 0x00 if the request never
    // took effect, 0xFF if the erase was done and its answer lost. The late CRC answer comes at
    // 700 + 1 ms.
    const Case cases[] = {
        {"clean", {}, {}, {0x01}, 1, {{{{1, 1, 4}, true, 1}}}, -1},
        {"lost_request_is_not_acted_on",
         fault([](SimFrameFault& f) { f.lostRequest = true; }),
         {},
         {0x02},
         2,
         {{}, {{{2}, true, 401}}},
         0x00},
        {"dropped_answer_after_the_work",
         fault([](SimFrameFault& f) { f.dropAnswer = true; }),
         {},
         {0x02},
         2,
         {{}, {{{2}, true, 401}}},
         0xFF},
        {"corrupt_crc",
         fault([](SimFrameFault& f) { f.corruptCrc = true; }),
         {},
         {0x01},
         1,
         {{{{1, 1, 4}, false, 1}}},
         -1},
        {"another_code",
         fault([](SimFrameFault& f) { f.answerCode = 4; }),
         {},
         {0x01},
         1,
         {{{{4, 1, 4}, true, 1}}},
         -1},
        {"late",
         fault([](SimFrameFault& f) { f.lateMs = 700; }),
         {},
         crc,
         1,
         {{{crcAnswer, true, 701}}},
         -1},
        {"duplicate",
         fault([](SimFrameFault& f) {
             // The delay counts from the first copy, so the second is heard at 1 + 300 ms.
             f.duplicate = true;
             f.duplicateAfterMs = 300;
         }),
         {},
         {0x01},
         1,
         {{{{1, 1, 4}, true, 1}, {{1, 1, 4}, true, 301}}},
         -1},
        // Split after its SOH and the DLE that follows, behind the plan's one byte of noise:
        // the answer takes two reports.
        {"split_in_place_of_the_scenarios_noise",
         fault([](SimFrameFault& f) {
             f.noiseBefore = {0x55};
             f.splitAt = 2;
         }),
         noisyScenario,
         {0x01},
         1,
         {{{{1, 1, 4}, true, 2}}},
         -1},
        {"on_top_of_the_one_request_fault",
         fault([](SimFrameFault& f) {
             // Both faults act on the same answer: the scenario delays it to 100 + 1 ms, and the
             // plan's copy follows 50 ms later, at 151.
             f.duplicate = true;
             f.duplicateAfterMs = 50;
         }),
         lateScenario,
         {0x01},
         1,
         {{{{1, 1, 4}, true, 101}, {{1, 1, 4}, true, 151}}},
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock(1000);
        SimOptions options;
        options.faults = c.scenario;
        // A re-send comes with a higher attempt number and gets a fault with nothing set, so the
        // second send shows the device behaving normally. The row is captured by reference and
        // outlives the device.
        options.faults.plan = [&c](std::uint8_t, int, int attempt) {
            return attempt == 1 ? c.fault : SimFrameFault{};
        };
        SimDevice device(clock, options);
        device.Plug();
        const std::uint8_t old = 0x00;
        // Writes the byte directly, with no request involved, so the attempt counts the plan sees
        // are not touched.
        device.PokeMemory(kFlash, &old, 1);
        CHidChannel channel;
        ASSERT_EQ(channel.Find(kBootVendorId, kBootProductId, nullptr), 1);
        for (int send = 0; send < c.sends; ++send) {
            const Bytes frame = Frame(c.message);
            ASSERT_EQ(channel.Write(frame.data(), static_cast<int>(frame.size())), 1);
            const std::uint32_t written = clock.NowMs();
            std::vector<Heard> heard;
            // Reads on until one read brings nothing. A single read would miss the second copy of
            // a duplicated answer, and an unexpected extra answer would go unnoticed.
            while (const auto answer = AnswerReader().Read(channel)) {
                heard.push_back({answer->message, answer->crcGood, clock.NowMs() - written});
            }
            EXPECT_EQ(heard, c.heard[send]) << "send " << send;
            if (send == 0 && c.flashAfterFirst >= 0) {
                std::uint8_t first = 0;
                device.ReadMemory(kFlash, &first, 1);
                EXPECT_EQ(first, c.flashAfterFirst);
            }
        }
    }
}

// corruptEvery counts every answer the device sends, re-sends and requests of every kind
// alike: it is not aimed at one request.
TEST(SimFaults, CorruptsEveryNthAnswerOfARun) {
    VirtualClock clock;
    SimOptions options;
    options.faults.corruptEvery = 3;
    SimDevice device(clock, options);
    device.Plug();
    CHidChannel channel;
    ASSERT_EQ(channel.Find(kBootVendorId, kBootProductId, nullptr), 1);
    // A silent request in the middle gets no answer and so is not counted.
    const std::vector<Bytes> messages = {{0x01}, {0x01}, {0x02}, {0x05},
                                         {0x02}, {0x03}, {0x03}, CrcMessage(kFlash, 4)};
    // Counting answers, not messages: the third answer is message 2 and the sixth is message 6. If
    // the silent request at index 3 were counted, the damage would fall on message 5 instead.
    const std::vector<int> seen = {1, 1, -1, 0, 1, 1, -1, 1};
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const Bytes frame = Frame(messages[i]);
        ASSERT_EQ(channel.Write(frame.data(), static_cast<int>(frame.size())), 1);
        const auto answer = AnswerReader().Read(channel);
        EXPECT_EQ(!answer ? 0 : answer->crcGood ? 1 : -1, seen[i]) << "message " << i;
        if (answer && !answer->crcGood) {
            // The answer still carries its command code, so a host could recognise what it belongs
            // to even while it has to distrust it.
            EXPECT_EQ(answer->message[0], messages[i][0]) << "only the CRC is wrong";
        }
    }
}

// What a transport that pushes reports to the host sees: a report when it is due, otherwise
// how long until the next one, and no waiting either way.
TEST_F(SimDeviceTest, PollInputReportNeverWaits) {
    std::uint8_t report[64];
    std::memset(report, 0xA5, sizeof report);
    std::uint32_t dueIn = 0;
    const std::uint32_t t0 = clock.NowMs();
    // The return value is the number of bytes delivered, 0 or 64, and the second argument is set
    // to the wait in ms, or to a special value when there is nothing to wait for.
    EXPECT_EQ(device.PollInputReport(report, dueIn), 0);
    EXPECT_EQ(dueIn, SimDevice::kNothingQueued) << "nothing was asked";

    // An erase answer is due 400 ms after the request's report arrived, plus its own report.
    const Bytes erase = Frame({0x02});
    ASSERT_EQ(channel.Write(erase.data(), static_cast<int>(erase.size())), 1);
    const std::uint32_t written = clock.NowMs();
    EXPECT_EQ(device.PollInputReport(report, dueIn), 0);
    EXPECT_EQ(dueIn, 401u);
    EXPECT_EQ(report[0], 0xA5) << "destination untouched";
    // One ms short of the due time: the device must still hold the report back and say that 401 -
    // 400 = 1 ms remains.
    clock.Advance(400);
    EXPECT_EQ(device.PollInputReport(report, dueIn), 0);
    EXPECT_EQ(dueIn, 1u);
    clock.Advance(1);
    ASSERT_EQ(device.PollInputReport(report, dueIn), 64);
    AnswerReader reader;
    EXPECT_TRUE(reader.Feed(report, 64));
    EXPECT_EQ(reader.current, (Bytes{0x02, 0x42, 0x20}));  // code 2 and its CRC
    // From the start, time may have moved by the write and by the two advances of 400 and 1 ms. If
    // a poll waited as a channel read does, this sum would be larger.
    EXPECT_EQ(clock.NowMs() - t0, written - t0 + 401) << "only the test moved the clock";
    EXPECT_EQ(device.PollInputReport(report, dueIn), 0);
    EXPECT_EQ(dueIn, SimDevice::kNothingQueued);

    // A gone device delivers nothing, even what it had queued.
    const Bytes version = Frame({0x01});
    ASSERT_EQ(channel.Write(version.data(), static_cast<int>(version.size())), 1);
    device.Unplug();
    // The version answer would be due after 1 ms, so after 10 ms it is missing because the device
    // is gone and not because it is early.
    clock.Advance(10);
    EXPECT_EQ(device.PollInputReport(report, dueIn), 0);
    EXPECT_EQ(dueIn, SimDevice::kNothingQueued);
}

// The request log says of each frame whether its CRC was good, and can be read from any
// point on, so that a program can report requests as they come without copying the whole log.
TEST_F(SimDeviceTest, RequestLogReadsFromAnyPointOn) {
    Bytes damaged = Frame({0x02});
    // This frame has no escape and reads 01 02 42 20 04, so the change hits the low byte of the
    // CRC.
    damaged[2] ^= 0x01;
    for (const Bytes& frame : {Frame({0x01}), damaged, Frame({0x02}), Frame({0x05})}) {
        ASSERT_EQ(channel.Write(frame.data(), static_cast<int>(frame.size())), 1);
        AnswerReader().Read(channel);
    }
    const auto all = device.RequestLog();
    ASSERT_EQ(all.size(), 4u);
    const bool crcGood[] = {true, false, true, true};
    // Three outcomes side by side. The damaged frame is Rejected, while command 5 arrives with a
    // good CRC and is None: it was accepted, and having no answer is its normal result.
    const SimAnswer answer[] = {SimAnswer::Answered, SimAnswer::Rejected, SimAnswer::Answered,
                                SimAnswer::None};
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].crcGood, crcGood[i]) << i;
        EXPECT_EQ(all[i].answer, answer[i]) << i;
    }
    EXPECT_EQ(all[1].request, 0) << "a damaged frame is no request";
    // Runs past the end on purpose. Starting at 4, the size of the log, or at 5, beyond it, gives
    // an empty list and not an error, so a reader can keep asking from the point it has reached.
    for (std::size_t from = 0; from <= 5; ++from) {
        const auto tail = device.RequestLog(from);
        ASSERT_EQ(tail.size(), from < 4 ? 4 - from : 0) << from;
        for (std::size_t i = 0; i < tail.size(); ++i) {
            EXPECT_EQ(tail[i].timeMs, all[from + i].timeMs);
            EXPECT_EQ(tail[i].command, all[from + i].command);
        }
    }
}

// Looks at the raw reports and not at decoded answers, because noise, filler and the split
// position vanish once a reader has put the frame together.
TEST_F(SimDeviceTest, ShapesTheReportStreamOfAnAnswer) {
    // The version answer 01 01 04 ... is escaped right at its start: SOH DLE 01 ...
    const Bytes answerFrame = Frame({0x01, 0x01, 0x04});
    struct Case {
        const char* name;
        Bytes noiseBefore, noiseAfter;
        int splitAt;
        // A split places the frame so that its first part ends with the report: after 2 bytes SOH
        // is at 64 - 2 = 62, after 5 bytes at 59. Leading noise goes right before SOH, so there it
        // is at 58. Without a split the frame follows the noise from the start of the report.
        std::size_t framePosition;  // where SOH lands in the report stream
        int reports;
        bool strayEot = false;  // a report of its own that begins with EOT comes last
    };
    const Case cases[] = {
        {"plain", {}, {}, 0, 0, 1},
        {"noise_around", {0x55, 0x66}, {0x77, 0x88}, 0, 2, 1},
        {"split_after_the_dle", {}, {}, 2, 62, 2},
        {"split_after_noise", {0x55}, {}, 5, 59, 2},
        {"stray_eot_after", {}, {0x77}, 0, 0, 2, true},
        {"stray_eot_after_a_split_answer", {}, {}, 2, 62, 3, true},
    };
    for (const Case& c : cases) {
        // Built from the defaults for each row, so no fault is carried over from the row before.
        SimOptions options;
        options.faults.noiseBefore = c.noiseBefore;
        options.faults.noiseAfter = c.noiseAfter;
        options.faults.splitAt = c.splitAt;
        options.faults.strayEotAfterAnswer = c.strayEot;
        device.SetOptions(options);
        const Bytes request = Frame({0x01});
        ASSERT_EQ(channel.Write(request.data(), static_cast<int>(request.size())), 1);
        Bytes stream;
        std::uint8_t report[64];
        // Ends with the first read that finds nothing, so a surplus report would be collected too
        // and fail the size check.
        while (channel.ReadReport(report, 64) == 64) {
            stream.insert(stream.end(), report, report + 64);
        }
        ASSERT_EQ(stream.size(), 64u * c.reports) << c.name;
        EXPECT_TRUE(std::equal(answerFrame.begin(), answerFrame.end(),
                               stream.begin() + static_cast<long>(c.framePosition)))
            << c.name;
        EXPECT_TRUE(
            std::equal(c.noiseBefore.begin(), c.noiseBefore.end(),
                       stream.begin() + static_cast<long>(c.framePosition - c.noiseBefore.size())))
            << c.name;
        // The frame can be compared in one piece even when split, because its first part runs up
        // to the report's end and the rest starts the next report.
        const std::size_t end = c.framePosition + answerFrame.size();
        EXPECT_TRUE(std::equal(c.noiseAfter.begin(), c.noiseAfter.end(),
                               stream.begin() + static_cast<long>(end)))
            << c.name;
        // Start of the last report, which is where a stray EOT has to be. In the split row that is
        // byte 128, after the two reports of the answer.
        const std::size_t strayAt = stream.size() - 64;
        if (c.strayEot) {
            EXPECT_EQ(stream[strayAt], 0x04) << c.name;
        }
        // Whatever follows the answer and its noise has to be filler, apart from the one stray
        // EOT. This includes the rest of the stray report.
        for (std::size_t i = end + c.noiseAfter.size(); i < stream.size(); ++i) {
            if (c.strayEot && i == strayAt) continue;
            ASSERT_EQ(stream[i], 0xFF) << c.name << " filler at " << i;
        }
    }
}

TEST_F(SimDeviceTest, LateAnswersComeWhenTheyAreDue) {
    SimOptions options;
    options.faults.faultCommand = 4;
    options.faults.faultRequest = 1;
    options.faults.lateMs = 4990;
    device.SetOptions(options);
    const Bytes frame = Frame(CrcMessage(kFlash, 4));
    ASSERT_EQ(channel.Write(frame.data(), static_cast<int>(frame.size())), 1);
    const std::uint32_t written = clock.NowMs();
    AnswerReader reader;
    std::uint8_t report[64];
    int reads = 0;
    // Reads single reports in a loop, as a caller does whose patience exceeds the 100 ms bound of
    // one read.
    while (channel.ReadReport(report, 64) == 0) {
        ++reads;
    }
    // 49 empty reads use up 4900 ms. The 50th finds the report due at 4990 + 1 ms, within its own
    // bound, and returns at that moment and not after a full 100 ms.
    EXPECT_EQ(reads, 49) << "each empty read waits its 100 ms";
    EXPECT_EQ(clock.NowMs() - written, 4991u);
    EXPECT_TRUE(reader.Feed(report, 64));
}

// Repeating a request does no harm as long as the bases are the same both times, since programming
// the same byte again changes nothing. This request is made so that the second pass differs from
// the first.
TEST_F(SimDeviceTest, AppliesAProgramRequestTwiceWhenDeliveredTwice) {
    SimOptions options;
    options.faults.faultCommand = 3;
    options.faults.faultRequest = 2;
    options.faults.applyTwice = true;
    device.SetOptions(options);
    // The second request changes the base after its data: applied again, its data lands a
    // second time 64 KiB higher, as on a bootloader that keeps its bases in plain variables.
    ASSERT_EQ(Ask(ProgramMessage({LinearRecord(0x1D00)})), Bytes{3});
    ASSERT_EQ(Ask(ProgramMessage({DataRecord(0x10, {0x5A}), LinearRecord(0x1D01)})), Bytes{3});
    EXPECT_EQ(Memory(kFlash + 0x10, 1), Bytes{0x5A});
    EXPECT_EQ(Memory(kFlash + 0x10010, 1), Bytes{0x5A});
    // One record from the first request, then two records applied twice. The host still sees a
    // single ordinary answer to its request.
    EXPECT_EQ(device.Stats().recordsApplied, 1u + 4u);
}

TEST_F(SimDeviceTest, UnpluggedAfterSomeRequestsWritesFailAndReadsDeliverNothing) {
    SimOptions options;
    // The device takes the second request and then disappears, so the erase below is written
    // successfully although its answer can no longer be read.
    options.faults.unplugAfter = 2;
    device.SetOptions(options);
    EXPECT_EQ(Ask({0x01}), (Bytes{1, 1, 4}));
    const Bytes erase = Frame({0x02});
    ASSERT_EQ(channel.Write(erase.data(), static_cast<int>(erase.size())), 1);
    // The channel does not notice the loss by itself. It learns of it from the next write or read
    // that fails.
    EXPECT_FALSE(channel.DeviceGone());
    EXPECT_EQ(channel.Write(erase.data(), static_cast<int>(erase.size())), 0);
    EXPECT_TRUE(channel.DeviceGone()) << "the failed write says why";
    std::uint8_t report[64] = {0x33};
    const std::uint32_t before = clock.NowMs();
    EXPECT_EQ(channel.ReadReport(report, 64), 0) << "the erase answer was not read in time";
    EXPECT_EQ(clock.NowMs(), before) << "a gone device fails the read at once";
    EXPECT_EQ(report[0], 0x33);
    EXPECT_EQ(channel.IsOpen(), 1) << "still open until closed";
    CHidChannel another;
    EXPECT_EQ(another.Find(kBootVendorId, kBootProductId, nullptr), 0);
    // This channel never held a device, so a failed Find must not be mistaken for a lost one.
    EXPECT_FALSE(another.DeviceGone());

    // A read alone tells it too, on a channel that has written nothing since.
    SimDevice second(clock);
    second.Plug();
    CHidChannel reader;
    ASSERT_EQ(reader.Find(kBootVendorId, kBootProductId, nullptr), 1);
    second.Unplug();
    EXPECT_EQ(reader.ReadReport(report, 64), 0);
    EXPECT_TRUE(reader.DeviceGone());
    reader.Close();
    EXPECT_FALSE(reader.DeviceGone()) << "a closed channel holds no device";
}

TEST(SimBus, FindsTheFirstPluggedDeviceWithTheIdentity) {
    VirtualClock clock;
    SimDevice other(clock);
    SimDevice first(clock);
    SimDevice second(clock);
    // Plugged first and with another identity, so a Find that simply took the first device would
    // open the wrong one.
    other.Plug(0x1209, 0x0002);
    first.Plug();
    second.Plug();
    CHidChannel channel;
    struct Case {
        const char* name;
        int vendorId, productId;
        int found;
    };
    // If the ids were cut to 16 bits, the last two rows would match the boot identity, as adding
    // 0x10000 leaves the lower bits unchanged. They have to find nothing.
    const Case cases[] = {
        {"boot_identity", kBootVendorId, kBootProductId, 1},
        {"other_product", 0x1209, 0x0002, 1},
        {"nobody", 0x1209, 0x0003, 0},
        {"vendor_above_16_bits", kBootVendorId + 0x10000, kBootProductId, 0},
        {"product_above_16_bits", kBootVendorId, kBootProductId + 0x10000, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(channel.Find(c.vendorId, c.productId, nullptr), c.found) << c.name;
        // The same channel goes through all rows without a Close in between. A Find that fails
        // leaves it closed even if the row before had opened it, as the third row shows.
        EXPECT_EQ(channel.IsOpen(), c.found) << c.name;
    }
    ASSERT_EQ(channel.Find(kBootVendorId, kBootProductId, nullptr), 1);
    const Bytes version = Frame({0x01});
    ASSERT_EQ(channel.Write(version.data(), static_cast<int>(version.size())), 1);
    // Both devices have the same identity, so the logs are what tells which one was opened: the
    // one plugged earlier.
    EXPECT_EQ(first.RequestLog().size(), 1u);
    EXPECT_EQ(second.RequestLog().size(), 0u);

    first.Unplug();
    EXPECT_EQ(channel.Write(version.data(), static_cast<int>(version.size())), 0);
    channel.Close();
    // Closing twice must do no harm, and afterwards reads and writes return 0 just as they do for
    // a device that is gone.
    channel.Close();
    EXPECT_EQ(channel.IsOpen(), 0);
    std::uint8_t report[64];
    EXPECT_EQ(channel.ReadReport(report, 64), 0);
    EXPECT_EQ(channel.Write(version.data(), static_cast<int>(version.size())), 0);
    // A closed channel can be used again. With the first device unplugged, the same search now
    // reaches the second.
    ASSERT_EQ(channel.Find(kBootVendorId, kBootProductId, nullptr), 1);
    ASSERT_EQ(channel.Write(version.data(), static_cast<int>(version.size())), 1);
    EXPECT_EQ(second.RequestLog().size(), 1u) << "the next one with the identity";
}

}  // namespace
