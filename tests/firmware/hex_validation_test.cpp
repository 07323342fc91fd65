// Opening validates the whole file: a file the updater would program only in part, or place
// outside its image, is refused with the line and reason of its first fault.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "firmware/hex_file.h"
#include "firmware/hex_validation.h"
#include "firmware/record_store.h"
#include "tests/support/temp_dir.h"
#include "tools/hexgen/hex_builder.h"
#include "tools/hexgen/synthetic_firmware.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Type 0x04 carries the upper 16 bits of the address, so after this record offset 0 means
// 0x1D000000.
const std::string kWindowAddress = FormatRecord(0x04, 0, Bytes{0x1D, 0x00});  // :020000041D00DD
// Its bytes 04 01 02 03 04 add up to 0x0E, so the right checksum is 0xF2; the checksum cases below
// write F1 in its place.
const std::string kData = FormatRecord(0x00, 0x0000, Bytes{1, 2, 3, 4});
const std::string kEnd = ":00000001FF";

// The lines, each followed by a line feed.
std::string Lines(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The value of the filler plays no part; the cases choose only the type, where the data lies and
// how long it is. A count of 0 makes a well-formed record without data.
std::string Record(std::uint8_t type, std::uint16_t offset, std::size_t count) {
    return FormatRecord(type, offset, Bytes(count, 0x5A));
}

TEST(HexValidation, AcceptsWhatTheUpdaterCanProgramWhole) {
    struct Case {
        const char* name;
        std::string text;
    };
    // The window ends at 0x1D500000: offset 0xFFF0 plus 16 under 0x1D4F reaches exactly that and
    // fits. Bit 31 is ignored, so 0x9D00 counts as 0x1D00, but 0xBD00 does not: its 16 bytes at
    // offset 0 would otherwise overlap kData. Boot flash data is left out of the image, which is
    // why the same offset may come twice there. A record of 121 data bytes has 126 bytes in all,
    // 253 characters with the colon.
    const Case cases[] = {
        {"minimal", Lines({kWindowAddress, kData, kEnd})},
        {"crlf_lower_case", CHexBuilder({.crlf = true, .lowerCase = true})
                                .LinearAddress(0x1D00)
                                .Data(0, {0xAB, 0xCD})
                                .EndOfFile()
                                .Text()},
        {"no_final_line_end", Lines({kWindowAddress, kData}) + kEnd},
        {"blank_lines_after_end", Lines({kWindowAddress, kData, kEnd, "", ""})},
        {"bit_31_address", Lines({FormatRecord(0x04, 0, Bytes{0x9D, 0x00}), kData, kEnd})},
        {"largest_record", Lines({kWindowAddress, Record(0x00, 0, 121), kEnd})},
        {"last_window_byte",
         Lines({FormatRecord(0x04, 0, Bytes{0x1D, 0x4F}), Record(0x00, 0xFFF0, 16), kEnd})},
        {"boot_flash_left_out",
         Lines({kWindowAddress, kData, FormatRecord(0x04, 0, Bytes{0x1F, 0xC0}),
                Record(0x00, 0, 16), FormatRecord(0x04, 0, Bytes{0xBD, 0x00}), Record(0x00, 0, 16),
                kEnd})},
        {"adjacent_records_and_the_same_offset_in_boot_flash",
         Lines({kWindowAddress, Record(0x00, 0, 16), Record(0x00, 16, 16),
                FormatRecord(0x04, 0, Bytes{0x1F, 0xC0}), Record(0x00, 0, 16), Record(0x00, 0, 16),
                kEnd})},
        {"segment_and_start_records",
         Lines({FormatRecord(0x02, 0, Bytes{0x10, 0x00}), FormatRecord(0x03, 0, Bytes{0, 0, 0, 0}),
                kWindowAddress, kData, FormatRecord(0x05, 0, Bytes{0x9D, 0, 0, 0}), kEnd})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        CHexFile file;
        EXPECT_TRUE(file.OpenPath(dir.Write("f.hex", c.text))) << file.FaultText();
        EXPECT_EQ(file.OpenError(), HexOpenError::None);
        EXPECT_TRUE(file.FaultText().empty());
    }
}

// One line can break several rules, and the table fixes which of them is reported: the trailing
// space also makes the number of characters odd, but the bad digit wins, and a record of four
// bytes is too short before its length byte is compared.
TEST(HexValidation, RefusesTheFirstFaultWithItsLineAndReason) {
    struct Case {
        const char* name;
        std::string text;
        const char* fault;
    };
    const Case cases[] = {
        {"missing_colon", Lines({kWindowAddress, kData, "00000001FF"}), "line 3: missing colon"},
        {"blank_line_before_end", Lines({kWindowAddress, "", kData, kEnd}),
         "line 2: blank line before the end-of-file record"},
        {"not_hex", Lines({kWindowAddress, ":0400000001020G0451", kEnd}),
         "line 2: not a hexadecimal digit"},
        {"trailing_space", Lines({kWindowAddress, kData + " ", kEnd}),
         "line 2: not a hexadecimal digit"},
        {"stray_carriage_return", Lines({kWindowAddress, kData + "\r\r", kEnd}),
         "line 2: not a hexadecimal digit"},
        {"odd_digits", Lines({kWindowAddress, kData + "0", kEnd}),
         "line 2: odd number of hex digits"},
        {"too_short", Lines({kWindowAddress, ":00000001", kEnd}), "line 2: record too short"},
        {"colon_alone", Lines({kWindowAddress, ":", kEnd}), "line 2: record too short"},
        {"length_byte_too_big",
         Lines({kWindowAddress, FormatBytes(Bytes{5, 0, 0, 0, 1, 2, 3, 4}), kEnd}),
         "line 2: length byte does not match the record"},
        {"length_byte_too_small",
         Lines({kWindowAddress, FormatBytes(Bytes{3, 0, 0, 0, 1, 2, 3, 4}), kEnd}),
         "line 2: length byte does not match the record"},
        // 255 characters: longer than one piece of the image reader.
        {"more_than_121_data_bytes", Lines({kWindowAddress, Record(0x00, 0, 122), kEnd}),
         "line 2: more than 121 data bytes"},
        {"checksum", Lines({kWindowAddress, ":0400000001020304F1", kEnd}),
         "line 2: record checksum mismatch"},
        {"unknown_type", Lines({kWindowAddress, kData, Record(0x06, 0, 0), kEnd}),
         "line 3: unknown record type 0x06"},
        {"short_address_record", Lines({FormatRecord(0x04, 0, Bytes{0x1D}), kData, kEnd}),
         "line 1: address record without 2 data bytes"},
        {"data_before_any_address", Lines({kData, kEnd}), "line 1: data outside the flash window"},
        {"data_after_segment_address",
         Lines({kWindowAddress, kData, FormatRecord(0x02, 0, Bytes{0xFF, 0xFF}), kData, kEnd}),
         "line 4: data outside the flash window"},
        {"data_after_start_record",
         Lines({kWindowAddress, FormatRecord(0x05, 0, Bytes{0x9D, 0, 0, 0}), kData, kEnd}),
         "line 3: data outside the flash window"},
        {"data_across_window_end",
         Lines({FormatRecord(0x04, 0, Bytes{0x1D, 0x4F}), Record(0x00, 0xFFF8, 16), kEnd}),
         "line 2: data outside the flash window"},
        {"data_above_window", Lines({FormatRecord(0x04, 0, Bytes{0x1D, 0x50}), kData, kEnd}),
         "line 2: data outside the flash window"},
        {"no_data_in_window", Lines({FormatRecord(0x04, 0, Bytes{0x1F, 0xC0}), kData, kEnd, ""}),
         "line 3: no data in the flash window"},
        {"empty_data_only", Lines({kWindowAddress, Record(0x00, 0, 0), kEnd}),
         "line 3: no data in the flash window"},
        {"missing_end", Lines({kWindowAddress, kData}), "line 2: missing end-of-file record"},
        {"empty_file", "", "line 1: missing end-of-file record"},
        {"record_after_end", Lines({kWindowAddress, kData, kEnd, "", kData}),
         "line 5: text after the end-of-file record"},
        // Flash can only clear bits: a byte written twice cannot hold the second value.
        {"same_data_twice", Lines({kWindowAddress, kData, kData, kEnd}),
         "line 3: data overlaps line 2"},
        {"overlap_by_one_byte",
         Lines({kWindowAddress, Record(0x00, 0x0010, 16), kData, Record(0x00, 0x001F, 2), kEnd}),
         "line 4: data overlaps line 2"},
        {"overlap_through_another_address_record",
         Lines({kWindowAddress, Record(0x00, 0x0100, 16), FormatRecord(0x04, 0, Bytes{0x9D, 0x00}),
                Record(0x00, 0x0108, 4), kEnd}),
         "line 4: data overlaps line 2"},
        {"overlap_with_an_earlier_line_than_the_last",
         Lines({kWindowAddress, Record(0x00, 0x0000, 16), Record(0x00, 0x0010, 16),
                Record(0x00, 0x0004, 1), kEnd}),
         "line 4: data overlaps line 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        CHexFile file;
        // A good file comes first, on the same object, so that the refusal has something to lose:
        // it closes that file but leaves its count of 3. Only the cases with another number of
        // lines, such as the empty file, can tell a kept count from a new one.
        ASSERT_TRUE(file.OpenPath(dir.Write("good.hex", Lines({kWindowAddress, kData, kEnd}))));
        ASSERT_EQ(file.LineTotal(), 3);

        EXPECT_FALSE(file.OpenPath(dir.Write("f.hex", c.text)));
        EXPECT_EQ(file.FaultText(), c.fault);
        EXPECT_EQ(file.OpenError(), HexOpenError::Invalid);
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(file.LineTotal(), 3) << "the count of a refused file is not kept";
    }
}

// A fault deep in a large file keeps its line number.
TEST(HexValidation, ReportsTheLineOfAChecksumFaultInALargeFile) {
    FirmwareShape shape;
    shape.dataBytes = 1000 * 16;
    std::string text = MakeFirmware(shape).text;
    // Line 812 is a data record; change its last checksum digit.
    std::size_t at = 0;
    for (int line = 1; line < 812; ++line) at = text.find('\n', at) + 1;
    const std::size_t end = text.find('\n', at);
    // The new character is still a hex digit, so only the checksum is wrong. This counts on plain
    // line feeds: with CR LF the character before end would be the carriage return.
    text[end - 1] = text[end - 1] == '0' ? '1' : '0';

    CTempDir dir;
    CHexFile file;
    EXPECT_FALSE(file.OpenPath(dir.Write("f.hex", text)));
    EXPECT_EQ(file.FaultText(), "line 812: record checksum mismatch");
}

}  // namespace

namespace {

// Gathers what could depend on where the pieces are cut. For a refused text, image and records
// keep their defaults, so two refused runs are in effect compared by scan and fault alone.
struct Checked {
    bool valid = false;
    HexScan scan;
    HexFault fault;
    ImageChecksumResult image;
    std::vector<std::uint8_t> records;
};

// The text fed to a validator in pieces of at most piece bytes.
Checked CheckInPieces(const std::string& text, std::size_t piece) {
    Checked checked;
    CFlashImage image;
    CRecordStore store;
    store.Reset(text.size() / 2 + 16);
    CHexValidator validator(image, &store);
    for (std::size_t at = 0; at < text.size(); at += piece) {
        // Feed returns false to stop early; Finish is called in either case, since the scan and
        // the fault come from it. A piece longer than the text gives a single call, an empty text
        // none. The piece size must not be 0, or the loop would not advance.
        if (!validator.Feed(text.data() + at, std::min(piece, text.size() - at))) break;
    }
    checked.valid = validator.Finish(checked.scan, checked.fault);
    if (checked.valid) {
        checked.image = image.Checksum();
        std::size_t position = 0;
        const std::uint8_t* record = nullptr;
        std::uint8_t count = 0;
        while (store.Read(position, record, count)) {
            // The count goes in ahead of the bytes so that the list shows the record limits too:
            // records of 2 and 1 bytes cannot pass for records of 1 and 2. Read moves position on
            // to the next record.
            checked.records.push_back(count);
            checked.records.insert(checked.records.end(), record, record + count);
        }
    }
    return checked;
}

}  // namespace

// The file is checked as it is read, in pieces of whatever size the system hands out: where a
// piece ends changes nothing, whether it splits a record, a CR LF or a line longer than any.
TEST(HexValidation, PiecesOfAnySizeGiveTheSameResult) {
    // A colon and 2999 digits: far more than a record can have, and an odd number.
    std::string longLine(3000, 'A');
    longLine[0] = ':';
    const std::string crlf = CHexBuilder({.crlf = true})
                                 .LinearAddress(0x1D00)
                                 .Data(0, Bytes(40, 0x11))
                                 .Data(0x40, Bytes(3, 0x22))
                                 .EndOfFile()
                                 .Line("")
                                 .Text();
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"valid_crlf", crlf},
        {"valid_without_final_line_feed", Lines({kWindowAddress, kData}) + kEnd},
        {"checksum_fault", Lines({kWindowAddress, ":0400000001020304F1", kEnd})},
        {"overlap", Lines({kWindowAddress, kData, kData, kEnd})},
        {"long_line_of_digits", Lines({kWindowAddress, longLine, kEnd})},
        {"long_line_with_a_stray_character", Lines({kWindowAddress, longLine + "\r\r", kEnd})},
        {"long_line_then_crlf", kWindowAddress + "\r\n" + longLine + "\r\n" + kEnd + "\r\n"},
        {"text_after_the_end", Lines({kWindowAddress, kData, kEnd, longLine})},
        {"missing_end", Lines({kWindowAddress, kData})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Checked whole = CheckInPieces(c.text, c.text.size() + 1);
        // Size 1 cuts everywhere, also between CR and LF; 2, 3 and 7 cut at shifting places within
        // a record; at 64 and 1000 a piece can hold several short lines, while the line of 3000
        // characters still spans pieces.
        for (const std::size_t piece : {1, 2, 3, 7, 64, 1000}) {
            SCOPED_TRACE(piece);
            const Checked split = CheckInPieces(c.text, piece);
            EXPECT_EQ(split.valid, whole.valid);
            EXPECT_EQ(split.fault.line, whole.fault.line);
            EXPECT_EQ(split.fault.reason, whole.fault.reason);
            EXPECT_EQ(split.scan.lineTotal, whole.scan.lineTotal);
            EXPECT_EQ(split.scan.recordLines, whole.scan.recordLines);
            EXPECT_EQ(split.image.start, whole.image.start);
            EXPECT_EQ(split.image.length, whole.image.length);
            EXPECT_EQ(split.image.crc, whole.image.crc);
            EXPECT_EQ(split.records, whole.records);
        }
    }
}

// What a line longer than any record is refused for, however long it is.
TEST(HexValidation, LinesLongerThanAnyRecordAreRefusedForWhatIsWrongWithThem) {
    // Built by appending: GCC 12 warns falsely on a one-character literal plus a string.
    const auto line = [](std::size_t digits, char fill) {
        // The parameter leaves out the colon, so 5000 gives an even number of digits and 5001 an
        // odd one.
        std::string text(digits + 1, fill);
        text[0] = ':';
        return text;
    };
    std::string stray = line(5000, 'A');
    // The stray character lies far behind the part that could be a record. Checking only the
    // beginning of the line would give the length byte as the reason instead.
    stray[4001] = 'x';
    // Two A digits make the length byte 0xAA, which is 170 and asks for 175 bytes where the line
    // has 2500. The mismatch is reported although 170 is also above the limit of 121 data bytes.
    const struct {
        const char* name;
        std::string line;
        const char* fault;
    } cases[] = {
        {"even_digits", line(5000, 'A'), "line 2: length byte does not match the record"},
        {"odd_digits", line(5001, 'A'), "line 2: odd number of hex digits"},
        {"a_stray_character", stray, "line 2: not a hexadecimal digit"},
        {"no_colon", std::string(5001, 'A'), "line 2: missing colon"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CHexFile file;
        EXPECT_FALSE(file.OpenText(Lines({kWindowAddress, c.line, kEnd})));
        EXPECT_EQ(file.FaultText(), c.fault);
    }
}
