// Reading the firmware file record by record: pieces, counters, line ends, case, rewinding.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "firmware/hex_file.h"
#include "tests/support/temp_dir.h"
#include "tools/hexgen/hex_builder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every record that NextRecord delivers until it yields 0.
std::vector<Bytes> ReadRecords(CHexFile& file, int readLimit = CHexFile::kProgramReadLimit) {
    // A count of 0 ends the loop, and it stands both for the end of the records and for no file
    // being open. Opening leaves the reader at the end, so without a Restart first this returns an
    // empty list. Two hex digits make one byte, hence half a line buffer is room enough for a
    // record.
    std::vector<Bytes> records;
    std::uint8_t buffer[CHexFile::kLineBufferSize / 2];
    while (const std::uint16_t count = file.NextRecord(buffer, readLimit)) {
        records.emplace_back(buffer, buffer + count);
    }
    return records;
}

// Every hex digit occurs here, once in each half of a byte, so the lower case files exercise all
// of a to f.
const Bytes kData = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                     0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

std::string SmallFirmware(HexStyle style, bool finalLineEnd = true) {
    CHexBuilder builder(style);
    builder.LinearAddress(0x1D00).Data(0x0000, kData).Data(0x0010, {0x01, 0x02});
    // Either way the file has four records: the address, 16 data bytes, 2 data bytes and the end.
    // Raw adds the last one without a line end, so that record is closed by the end of the text
    // itself.
    if (finalLineEnd) return builder.EndOfFile().Text();
    return builder.Raw(":00000001FF").Text();
}

TEST(HexRecordReader, EveryLineStyleDeliversTheSameRecordsOnce) {
    struct Case {
        const char* name;
        HexStyle style;
        bool finalLineEnd;
    };
    const Case cases[] = {
        {"lf_upper", {}, true},
        {"crlf", {.crlf = true}, true},
        {"lower_case", {.lowerCase = true}, true},
        {"no_final_line_end", {}, false},
        {"crlf_lower_no_final_line_end", {.crlf = true, .lowerCase = true}, false},
    };
    // NextRecord delivers the whole record: length, two offset bytes, type, data and checksum,
    // without the colon and line end. The checksum brings the byte sum to 0 modulo 256: 02 + 04 +
    // 1D is 0x23, and 0x100 - 0x23 is 0xDD.
    const Bytes eofRecord = {0x00, 0x00, 0x00, 0x01, 0xFF};
    const Bytes addressRecord = {0x02, 0x00, 0x00, 0x04, 0x1D, 0x00, 0xDD};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        CHexFile file;
        ASSERT_TRUE(file.OpenPath(dir.Write("f.hex", SmallFirmware(c.style, c.finalLineEnd))))
            << file.FaultText();
        EXPECT_EQ(file.LineTotal(), 4);
        ASSERT_TRUE(file.Restart());
        const std::vector<Bytes> records = ReadRecords(file);
        ASSERT_EQ(records.size(), 4u);
        EXPECT_EQ(records[0], addressRecord);
        ASSERT_EQ(records[1].size(), 21u);  // 16 data bytes + 5
        EXPECT_EQ(Bytes(records[1].begin() + 4, records[1].end() - 1), kData);
        EXPECT_EQ(records[2].size(), 7u);
        EXPECT_EQ(records[3], eofRecord);
        EXPECT_EQ(file.RecordsRead(), file.LineTotal());
        std::uint8_t buffer[8];
        EXPECT_EQ(file.NextRecord(buffer, CHexFile::kProgramReadLimit), 0);
        EXPECT_EQ(file.RecordsRead(), 4);
    }
}

TEST(HexRecordReader, OpenLeavesTheFileAtItsEndAndRestartRewinds) {
    CTempDir dir;
    CHexFile file;
    EXPECT_FALSE(file.Restart()) << "no file open yet";
    ASSERT_TRUE(file.OpenPath(dir.Write("f.hex", SmallFirmware({}))));
    std::uint8_t buffer[64];
    EXPECT_EQ(file.NextRecord(buffer, CHexFile::kProgramReadLimit), 0) << "counting read it all";

    ASSERT_TRUE(file.Restart());
    ASSERT_EQ(file.NextRecord(buffer, CHexFile::kProgramReadLimit), 7);
    ASSERT_EQ(file.NextRecord(buffer, CHexFile::kProgramReadLimit), 21);
    EXPECT_EQ(file.RecordsRead(), 2);

    ASSERT_TRUE(file.Restart());
    EXPECT_EQ(file.RecordsRead(), 0);
    ASSERT_EQ(file.NextRecord(buffer, CHexFile::kProgramReadLimit), 7);
    // Byte 3 is the record type: 0x04 marks the address record, whereas the data record read last
    // before the rewind has 0x00 there.
    EXPECT_EQ(buffer[3], 0x04) << "the first record again";
    EXPECT_EQ(file.RecordsRead(), 1);
}

TEST(HexRecordReader, BlankLinesAfterTheEndRecordAreCountedButNotRead) {
    CTempDir dir;
    CHexFile file;
    const std::string text = CHexBuilder({.crlf = true})
                                 .LinearAddress(0x1D00)
                                 .Data(0, kData)
                                 .EndOfFile()
                                 .Line("")
                                 .Line("")
                                 .Text();
    ASSERT_TRUE(file.OpenPath(dir.Write("f.hex", text))) << file.FaultText();
    // Three records and two blank lines: LineTotal counts lines, RecordsRead counts records, and
    // the two agree only in a file without blank lines.
    EXPECT_EQ(file.LineTotal(), 5);
    file.Restart();
    EXPECT_EQ(ReadRecords(file).size(), 3u);
    EXPECT_EQ(file.RecordsRead(), 3);
}

TEST(HexRecordReader, HexToBytesConvertsWholePairsUntilTheEndOfTheText) {
    struct Case {
        const char* name;
        std::string text;
        Bytes bytes;
    };
    // "0A1" with a line feed makes two pairs, the second being 1 and a non-digit, hence 0x10;
    // without the line feed the 1 has no partner and is dropped. In "G1zz 7" the pairs are G1, zz
    // and space 7. The last literal is split in two because \034 would be read as one octal escape
    // instead of a null and two digits.
    const Case cases[] = {
        {"even_then_line_feed", "0A1b\n", {0x0A, 0x1B}},
        {"odd_then_line_feed", "0A1\n", {0x0A, 0x10}},  // the line feed reads as 0
        {"odd_at_end", "0A1", {0x0A}},
        {"empty", "", {}},
        {"either_case", "fFaAc3C3", {0xFF, 0xAA, 0xC3, 0xC3}},
        {"not_hex_reads_as_zero", "G1zz 7", {0x01, 0x00, 0x07}},
        {"stops_at_null",
         std::string("12\0"
                     "34",
                     5),
         {0x12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint8_t buffer[16];
        // The filler shows how far the conversion wrote: the byte right after the last converted
        // one must still be 0xEE.
        std::fill(std::begin(buffer), std::end(buffer), 0xEE);
        const std::uint16_t count = CHexFile::HexToBytes(c.text.c_str(), buffer);
        EXPECT_EQ(Bytes(buffer, buffer + count), c.bytes);
        EXPECT_EQ(buffer[count], 0xEE) << "wrote past its count";
    }
}

TEST(HexRecordReader, AFileThatCannotBeOpenedLeavesTheCountAndHoldsNothing) {
    CTempDir dir;
    CHexFile file;
    ASSERT_TRUE(file.OpenPath(dir.Write("f.hex", SmallFirmware({}))));
    ASSERT_EQ(file.LineTotal(), 4);

    // The failed attempt also lets go of the file opened before: nothing is open, Restart fails
    // and no record comes. Only the line count of 4 survives.
    EXPECT_FALSE(file.OpenPath(dir.Path("missing.hex")));
    EXPECT_EQ(file.OpenError(), HexOpenError::CannotOpen);
    EXPECT_FALSE(file.FaultText().empty());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.Restart());
    EXPECT_EQ(file.LineTotal(), 4);
    std::uint8_t buffer[8];
    EXPECT_EQ(file.NextRecord(buffer, CHexFile::kProgramReadLimit), 0);
}

// The update holds the file from the count to the verification; on Windows nobody may change it
// meanwhile (other systems have no such share mode), but anybody may read it.
TEST(HexRecordReader, WhileOpenOthersMayReadTheFile) {
    CTempDir dir;
    const std::string path = dir.Write("f.hex", SmallFirmware({}));
    CHexFile file;
    ASSERT_TRUE(file.OpenPath(path));
    std::FILE* reader = std::fopen(path.c_str(), "rb");
    EXPECT_NE(reader, nullptr);
    if (reader != nullptr) std::fclose(reader);
#if defined(_WIN32)
    // Append mode asks for write access without emptying the file, so the attempt leaves the
    // contents alone even if it succeeds.
    std::FILE* writer = std::fopen(path.c_str(), "ab");
    EXPECT_EQ(writer, nullptr) << "a writer got in";
    if (writer != nullptr) std::fclose(writer);
#endif
}

TEST(HexRecordReader, FirmwareFileNameCarriesTheVersion) {
    EXPECT_EQ(FirmwareFileName(), "Zelvor_Ver121_Main.hex");
}

}  // namespace
