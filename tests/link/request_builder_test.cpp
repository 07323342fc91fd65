// CRequestBuilder on its own: the request of each command, and the program requests of a file
// as the worker chains them (eleven records a request, every record but data beginning one,
// nothing that would overflow the 1000-byte buffers). No device, thread or clock.

#include "link/request_builder.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "checksum/crc16.h"
#include "firmware/hex_file.h"
#include "link/boot_protocol.h"
#include "tests/link/frame_builder.h"
#include "tests/link/hex_fixture.h"
#include "tests/support/unchecked_hex_reader.h"

namespace {

// The program requests of a file, as the worker chains them: the first from its first line,
// each further one where the one before stopped.
struct Chain : ProgramChain {
    std::vector<Bytes> frames;
    std::int32_t recordsRead = 0;
};

template <typename Source>
Chain ChainOf(Source& source) {
    Chain run;
    CRequestBuilder builder(source);
    for (bool built = builder.Build(BOOT_CMD_PROGRAM, true); built;
         built = builder.Build(BOOT_CMD_PROGRAM, false)) {
        run.Add(builder.Message());
        run.frames.emplace_back(builder.Frame().begin(), builder.Frame().end());
    }
    run.recordsRead = source.RecordsRead();
    return run;
}

// From a file that the updater opens.
Chain BuildChain(const Records& lines) {
    CHexFile file;
    EXPECT_TRUE(file.OpenText(HexText(lines))) << file.FaultText();
    return ChainOf(file);
}

// From lines that the updater refuses to open (a blank line, data outside the window or after
// the end, records longer than 121 data bytes), read anyway as its record reader would.
Chain BuildUncheckedChain(const Records& lines) {
    CUncheckedHexReader reader(HexText(lines));
    return ChainOf(reader);
}

// count data records of 16 bytes of fill at offsets 0, 16, 32...
Records DataRecords(int count, std::uint8_t fill) {
    Records records;
    for (int i = 0; i < count; ++i) {
        records.push_back(DataRecord(static_cast<std::uint16_t>(i * 16), Bytes(16, fill)));
    }
    return records;
}

Records Join(std::initializer_list<Records> parts) {
    Records all;
    for (const Records& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(RequestBuilder, FramesFixedRequestsAndRefusesTheRest) {
    CHexFile noFile;
    CRequestBuilder builder(noFile);
    struct Case {
        const char* name;
        std::uint8_t command;
        bool built;
        Bytes frame;
    } const cases[] = {
        {.name = "version",
         .command = BOOT_CMD_READ_VERSION,
         .built = true,
         .frame = {0x01, 0x10, 0x01, 0x21, 0x10, 0x10, 0x04}},
        {.name = "erase",
         .command = BOOT_CMD_ERASE,
         .built = true,
         .frame = {0x01, 0x02, 0x42, 0x20, 0x04}},
        {.name = "silent",
         .command = BOOT_CMD_SILENT,
         .built = true,
         .frame = {0x01, 0x05, 0xA5, 0x50, 0x04}},
        {.name = "code_0_refused", .command = 0, .built = false, .frame = {}},
        {.name = "code_6_refused", .command = 6, .built = false, .frame = {}},
        {.name = "code_255_refused", .command = 255, .built = false, .frame = {}},
        {.name = "program_without_a_file_refused",
         .command = BOOT_CMD_PROGRAM,
         .built = false,
         .frame = {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(builder.Build(c.command, true), c.built);
        EXPECT_EQ(Bytes(builder.Frame().begin(), builder.Frame().end()), c.frame);
        // The message is the command alone, without the CRC that the frame carries.
        EXPECT_EQ(builder.Message().size(), c.built ? 1u : 0u);
    }
}

TEST(RequestBuilder, CrcRequestCarriesTheImageChecksum) {
    // 256 bytes at 0x9D000000: start 0x9D000000, length 0x100 and the CRC of those bytes.
    const auto value = [](int i) { return static_cast<std::uint8_t>(i * 37 + 1); };
    CHexFile file;
    ASSERT_TRUE(file.OpenText(HexText(ImageRecords(16, 16, value))));
    Bytes image(256);
    for (int i = 0; i < 256; ++i) image[static_cast<std::size_t>(i)] = value(i);
    const std::uint16_t crc = Crc16(image.data(), 256);
    const Bytes expected = {0x04,
                            0x00,
                            0x00,
                            0x00,
                            0x9D,
                            0x00,
                            0x01,
                            0x00,
                            0x00,
                            static_cast<std::uint8_t>(crc & 0xFF),
                            static_cast<std::uint8_t>(crc >> 8)};

    CRequestBuilder builder(file);
    ASSERT_TRUE(builder.Build(BOOT_CMD_READ_CRC, true));
    EXPECT_EQ(Bytes(builder.Message().begin(), builder.Message().end()), expected);
    EXPECT_EQ(Bytes(builder.Frame().begin(), builder.Frame().end()), BuildFrame(expected));
}

// The worker chains each program request where the one before stopped; a request queued by
// the window begins at line one again, and the record held back from the chain is not carried
// over.
TEST(RequestBuilderProgram, ARequestFromTheStartBeginsAtTheFirstLine) {
    // Records of 121 data bytes: eight go into the first request (the address record and
    // seven data records) and the ninth is held back for the next one.
    const Records lines = ImageRecords(30, 121, [](int) { return std::uint8_t{0x55}; });
    const auto records = [&](std::size_t begin, std::size_t end) {
        return Records(lines.begin() + static_cast<std::ptrdiff_t>(begin),
                       lines.begin() + static_cast<std::ptrdiff_t>(end));
    };
    CHexFile file;
    ASSERT_TRUE(file.OpenText(HexText(lines)));  // leaves the reading at the file's end
    CRequestBuilder builder(file);
    ASSERT_TRUE(builder.Build(BOOT_CMD_PROGRAM, true));
    EXPECT_EQ(SplitRecords(builder.Message()), records(0, 8));
    ASSERT_TRUE(builder.Build(BOOT_CMD_PROGRAM, false));
    EXPECT_EQ(SplitRecords(builder.Message()), records(8, 15));

    ASSERT_TRUE(builder.Build(BOOT_CMD_PROGRAM, true));
    EXPECT_EQ(SplitRecords(builder.Message()), records(0, 8));
    EXPECT_EQ(file.RecordsRead(), 9);  // the held ninth record is read once
}

TEST(RequestBuilderProgram, LineThatIsNoRecordAddsNothingUnlessItBeginsARequest) {
    // What the request builder does with a line that is no record.
    const auto data = [](int count) { return DataRecords(count, 0x33); };
    const Bytes address = LinearRecord(0x1D00);
    const Bytes end = EndRecord();
    const Bytes blank;
    struct Case {
        const char* name;
        Records lines;
        std::vector<std::size_t> counts;  // records per request
        std::size_t sentLines;            // the lines, from the first, whose records were sent
    } const cases[] = {
        {"blank_line_inside_a_request",
         Join({{address}, data(3), {blank}, data(9), {end}}),
         {10, 3, 1},
         15},
        {"blank_line_where_a_request_begins",
         Join({{address}, data(10), {blank}, data(3), {end}}),
         {11},
         11},
    };
    for (const Case& c : cases) {
        const Chain run = BuildUncheckedChain(c.lines);
        Records expected;
        for (std::size_t i = 0; i < c.sentLines; ++i) {
            if (!c.lines[i].empty()) expected.push_back(c.lines[i]);
        }
        EXPECT_EQ(run.Counts(), c.counts) << c.name;
        EXPECT_EQ(run.Sent(), expected) << c.name;
    }
}

// The device keeps the address base that the last request it took leaves, and it takes a
// request twice when the answer was lost. A request lands in the same place both times unless
// it changes the base after some of its data, so every record that may change the base (any
// record but data) begins a request: it is held back like a record too long for the buffers.
TEST(RequestBuilderProgram, EveryRecordButDataBeginsARequest) {
    const auto data = [](int count) { return DataRecords(count, 0x5A); };
    const Bytes linear = LinearRecord(0x1D00);
    const Bytes nextPage = LinearRecord(0x1D01);
    const Bytes thirdPage = LinearRecord(0x1D02);
    const Bytes segment = SegmentRecord(0x1000);
    const Bytes startSegment = HexRecord(0x03, 0, {0x10, 0x00, 0x00, 0x00});
    const Bytes startLinear = HexRecord(0x05, 0, {0x9D, 0x00, 0x00, 0x00});
    const Bytes end = EndRecord();
    // Records of 121 bytes of 0x55: seven fill a request behind the address record, an eighth
    // is held back.
    Records longData;
    for (int i = 0; i < 8; ++i)
        longData.push_back(DataRecord(static_cast<std::uint16_t>(i * 121), Bytes(121, 0x55)));
    struct Case {
        const char* name;
        Records lines;
        std::vector<std::size_t> counts;  // records per request
    } const cases[] = {
        {"one_base_for_every_request", Join({{linear}, data(25), {end}}), {11, 11, 4, 1}},
        {"address_record_in_the_middle_of_the_reads",
         Join({{linear}, data(5), {nextPage}, data(3), {end}}),
         {6, 4, 1}},
        {"address_record_at_the_first_place",
         Join({{linear}, data(10), {nextPage}, data(3), {end}}),
         {11, 4, 1}},
        {"address_records_twice_in_a_row",
         Join({{linear}, data(3), {nextPage}, {thirdPage}, data(2), {end}}),
         {4, 1, 3, 1}},
        {"address_record_right_after_a_held_back_long_record",
         Join({{linear}, longData, {nextPage}, data(2), {end}}),
         {8, 1, 3, 1}},
        {"segment_address_records",
         Join({{segment}, data(3), {segment}, data(1), {end}}),
         {4, 2, 1}},
        {"start_address_records_type_3_and_5",
         Join({{linear}, data(3), {startSegment}, data(2), {startLinear}, {end}}),
         {4, 3, 1, 1}},
        {"end_of_file_in_the_middle_of_the_reads", Join({{linear}, data(4), {end}}), {5, 1}},
        {"end_of_file_at_the_first_place", Join({{linear}, data(10), {end}}), {11, 1}},
        {"data_after_the_end_of_file", Join({{linear}, data(2), {end}, data(3)}), {3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Some of these the updater refuses (data outside the window or after the end).
        const Chain run = BuildUncheckedChain(c.lines);
        EXPECT_EQ(run.Counts(), c.counts);
        EXPECT_EQ(run.Sent(), c.lines);  // each record once, in order, and nothing else
        for (const Records& request : run.requests) {
            for (std::size_t i = 1; i < request.size(); ++i) {
                EXPECT_TRUE(IsDataRecord(request[i])) << "record " << i << " of a request";
            }
        }
        EXPECT_EQ(run.recordsRead, static_cast<std::int32_t>(c.lines.size()));
    }
}

TEST(RequestBuilderProgram, LongRecordsAreHeldBackAndNeverOverflowTheBuffers) {
    struct Case {
        const char* name;
        int dataRecords;
        int dataLength;
        std::uint8_t fill;                // every data byte; 0x10 needs an escape each
        std::vector<std::size_t> counts;  // records per request, when fixed by the sizes
        bool unchecked = false;           // longer records than a file that opens may hold
    } const cases[] = {
        {"forty_byte_records_eleven_to_a_request", 40, 40, 0x10, {11, 11, 11, 8, 1}},
        {"plain_121_byte_records_seven_to_a_message", 20, 121, 0x55, {8, 7, 6, 1}},
        {"escaped_121_byte_records", 25, 121, 0x10, {}},
        {"mixed_lengths_near_the_frame_limit", 60, 97, 0x04, {}},
        // Records of 260 bytes, over 510 frame bytes escaped: one to a request (the first
        // behind the address record).
        {"escaped_255_byte_records", 4, 255, 0x10, {2, 1, 1, 1, 1}, true},
        // Three fill a message (1 + 3 * 260 bytes).
        {"plain_255_byte_records_three_to_a_message", 7, 255, 0x55, {4, 3, 1, 1}, true},
    };
    for (const Case& c : cases) {
        const std::uint8_t fill = c.fill;
        const Records records =
            ImageRecords(c.dataRecords, c.dataLength, [fill](int) { return fill; });
        const Chain run = c.unchecked ? BuildUncheckedChain(records) : BuildChain(records);
        ASSERT_FALSE(run.requests.empty()) << c.name;

        for (std::size_t i = 0; i < run.requests.size(); ++i) {
            const Records& request = run.requests[i];
            EXPECT_LE(run.frames[i].size(), kTransmitBufferSize) << c.name << " request " << i;
            EXPECT_GE(request.size(), 1u) << c.name;
            EXPECT_LE(request.size(), 11u) << c.name;
            // A request that stopped short of eleven records stopped only because the next
            // record begins a request of its own or would not have fitted into the transmit
            // buffer.
            if (request.size() < 11 && i + 1 < run.requests.size() &&
                IsDataRecord(run.requests[i + 1].front())) {
                Bytes message = {BOOT_CMD_PROGRAM};
                for (const Bytes& record : run.requests[i])
                    message.insert(message.end(), record.begin(), record.end());
                const Bytes& next = run.requests[i + 1].front();
                message.insert(message.end(), next.begin(), next.end());
                std::uint8_t buffer[2 * kRequestMessageSize];
                std::copy(message.begin(), message.end(), buffer);
                std::uint8_t frame[2 * kTransmitBufferSize];
                const std::uint16_t size = FrameEncoder(
                    buffer, static_cast<std::uint16_t>(message.size()), frame, sizeof frame);
                EXPECT_GT(size, kTransmitBufferSize)
                    << c.name << " request " << i << " stopped early";
            }
        }
        EXPECT_EQ(run.Sent(), records) << c.name << ": each record once, in order";
        EXPECT_EQ(run.recordsRead, static_cast<std::int32_t>(records.size())) << c.name;
        if (!c.counts.empty()) {
            EXPECT_EQ(run.Counts(), c.counts) << c.name;
        }
    }
}

TEST(RequestBuilderProgram, RecordThatFillsTheFrameToItsLastByteFitsOnlyWithoutCrcEscapes) {
    struct Case {
        const char* name;
        bool crcNeedsEscape;
        std::size_t firstRequestRecords;
    } const cases[] = {
        {"crc_without_escapes_gives_a_1000_byte_frame", false, 9},
        {"crc_needing_an_escape_holds_the_record_back", true, 8},
    };
    for (const Case& c : cases) {
        Records records = {HexRecord(0x04, 0, {0x1D, 0x00})};
        std::uint16_t offset = 0;
        for (int i = 0; i < 7; ++i, offset += 121)
            records.push_back(HexRecord(0x00, offset, Bytes(121, 0x55)));
        Bytes message = {BOOT_CMD_PROGRAM};
        for (const Bytes& record : records)
            message.insert(message.end(), record.begin(), record.end());
        // A ninth record whose escaped bytes bring the message to 996 frame bytes: with SOH,
        // EOT and two CRC bytes that need no escape, exactly 1000.
        Bytes ninth;
        for (std::size_t length = 60; length <= 121 && ninth.empty(); ++length) {
            for (int first = 0x20; first < 0x80 && ninth.empty(); ++first) {
                Bytes data(length, 0x55);
                data[0] = static_cast<std::uint8_t>(first);
                const Bytes record = HexRecord(0x00, offset, data);
                if (EscapedSize(message.data(), message.size()) +
                        EscapedSize(record.data(), record.size()) !=
                    996) {
                    continue;
                }
                Bytes full = message;
                full.insert(full.end(), record.begin(), record.end());
                const std::uint16_t crc =
                    Crc16(full.data(), static_cast<std::uint32_t>(full.size()));
                if ((NeedsEscape(static_cast<std::uint8_t>(crc)) ||
                     NeedsEscape(static_cast<std::uint8_t>(crc >> 8))) == c.crcNeedsEscape)
                    ninth = record;
            }
        }
        ASSERT_FALSE(ninth.empty()) << c.name;
        records.push_back(ninth);
        offset = static_cast<std::uint16_t>(offset + ninth[0]);
        for (int i = 0; i < 3; ++i, offset += 121)
            records.push_back(HexRecord(0x00, offset, Bytes(121, 0x55)));
        records.push_back(HexRecord(0x01, 0, {}));

        const Chain run = BuildChain(records);
        ASSERT_FALSE(run.requests.empty()) << c.name;
        EXPECT_EQ(run.requests[0].size(), c.firstRequestRecords) << c.name;
        EXPECT_LE(run.frames[0].size(), kTransmitBufferSize) << c.name;
        if (!c.crcNeedsEscape) {
            EXPECT_EQ(run.frames[0].size(), kTransmitBufferSize) << c.name;
        }
        EXPECT_EQ(run.Sent(), records) << c.name;
    }
}

}  // namespace
