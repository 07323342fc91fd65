// The unchecked record reader that tests hand to the request builder: it reads a checked file
// exactly as CHexFile hands it out, and reads what no checked file holds by the same rules.

#include "tests/support/unchecked_hex_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "firmware/hex_file.h"
#include "tests/support/hex_records.h"
#include "tools/hexgen/hex_builder.h"

namespace {

// Every record that NextRecord delivers until it yields 0, from the start.
template <typename Source>
std::vector<Bytes> ReadRecords(Source& source, int readLimit) {
    std::vector<Bytes> records;
    EXPECT_TRUE(source.Restart());
    std::uint8_t buffer[IHexRecordSource::kLineBufferSize / 2];
    while (const std::uint16_t count = source.NextRecord(buffer, readLimit)) {
        records.emplace_back(buffer, buffer + count);
    }
    return records;
}

ImageChecksumResult Checksum(IHexRecordSource& source) {
    ImageChecksumResult result;
    source.ImageChecksum(result.start, result.length, result.crc);
    return result;
}

TEST(UncheckedHexReader, ReadsACheckedFileAsCHexFileDoes) {
    const Bytes data = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
    const auto firmware = [&](HexStyle style) {
        CHexBuilder builder(style);
        builder.LinearAddress(0x1D00).Data(0x0000, data).Data(0x0100, {0x01, 0x02});
        return builder;
    };
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"lf", firmware({}).EndOfFile().Text()},
        {"crlf_lower_case", firmware({.crlf = true, .lowerCase = true}).EndOfFile().Text()},
        {"no_final_line_end", firmware({}).Raw(":00000001FF").Text()},
        {"blank_lines_after_the_end",
         firmware({.crlf = true}).EndOfFile().Line("").Line("").Text()},
        {"longest_records", CHexBuilder()
                                .LinearAddress(0x1D00)
                                .Data(0x0000, Bytes(121, 0xA5))
                                .Data(0x0079, Bytes(121, 0x10))
                                .EndOfFile()
                                .Text()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHexFile file;
        ASSERT_TRUE(file.OpenText(c.text)) << file.FaultText();
        CUncheckedHexReader reader(c.text);
        EXPECT_EQ(reader.LineTotal(), file.LineTotal());
        std::uint8_t buffer[8];
        EXPECT_EQ(reader.NextRecord(buffer, IHexRecordSource::kProgramReadLimit), 0)
            << "the reading stands at the end until Restart";
        for (const int readLimit :
             {CUncheckedHexReader::kImageReadLimit, IHexRecordSource::kProgramReadLimit}) {
            const std::vector<Bytes> expected = ReadRecords(file, readLimit);
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(ReadRecords(reader, readLimit), expected) << "read limit " << readLimit;
            EXPECT_EQ(reader.RecordsRead(), file.RecordsRead());
        }
        const ImageChecksumResult checked = Checksum(file);
        const ImageChecksumResult read = Checksum(reader);
        EXPECT_NE(checked.length, 0u);
        EXPECT_EQ(read.start, checked.start);
        EXPECT_EQ(read.length, checked.length);
        EXPECT_EQ(read.crc, checked.crc);
    }
}

// A line that is not a record ends a caller's reading but not the text: the next call reads the
// line after it.
TEST(UncheckedHexReader, ALineWithoutColonYieldsZeroOnceAndIsNotCounted) {
    for (const char* between : {"", "; a comment", "00000001FF"}) {
        SCOPED_TRACE(between);
        CUncheckedHexReader reader(
            CHexBuilder().Data(0, {0xAB}).Line(between).Data(1, {0xCD}).Text());
        EXPECT_EQ(reader.LineTotal(), 3);
        reader.Restart();
        std::uint8_t buffer[64];
        EXPECT_EQ(reader.NextRecord(buffer, IHexRecordSource::kProgramReadLimit), 6);
        EXPECT_EQ(reader.NextRecord(buffer, IHexRecordSource::kProgramReadLimit), 0);
        EXPECT_EQ(reader.RecordsRead(), 1);
        EXPECT_EQ(reader.NextRecord(buffer, IHexRecordSource::kProgramReadLimit), 6);
        EXPECT_EQ(buffer[4], 0xCD);
        EXPECT_EQ(reader.RecordsRead(), 2);
    }
}

// A read takes at most read limit - 1 characters: a record line of 253 characters fits the
// image reader's 255 in one piece, one of 254 does not, and its rest reads as a line of its own.
TEST(UncheckedHexReader, LongLinesAreReadInPieces) {
    struct Case {
        const char* name;
        int digits;  // after the colon
        const char* lineEnd;
        int readLimit;
        std::int32_t lineTotal;             // pieces of 254 characters
        std::vector<std::uint16_t> counts;  // NextRecord results until the text's end
    };
    const Case cases[] = {
        {"253_lf", 252, "\n", 255, 1, {126, 0}},
        {"253_crlf", 252, "\r\n", 255, 1, {126, 0}},
        {"254_lf", 253, "\n", 255, 2, {126, 0, 0}},
        {"254_crlf", 253, "\r\n", 255, 2, {126, 0, 0}},
        // One piece; the odd last digit pairs with the line feed.
        {"254_program_limit", 253, "\n", 995, 2, {127, 0}},
        {"254_no_line_end", 253, "", 255, 1, {126, 0}},
        {"255_no_line_end", 254, "", 255, 2, {126, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text(static_cast<std::size_t>(c.digits) + 1, 'A');
        text[0] = ':';
        text += c.lineEnd;
        CUncheckedHexReader reader(text);
        EXPECT_EQ(reader.LineTotal(), c.lineTotal);
        reader.Restart();
        std::vector<std::uint16_t> counts;
        std::uint8_t buffer[IHexRecordSource::kLineBufferSize / 2];
        for (std::size_t i = 0; i < c.counts.size(); ++i) {
            counts.push_back(reader.NextRecord(buffer, c.readLimit));
        }
        EXPECT_EQ(counts, c.counts);
        EXPECT_EQ(reader.RecordsRead(), 1);
    }
}

}  // namespace
