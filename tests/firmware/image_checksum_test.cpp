// The flash image: where records land, the aligned range, and the CRC over it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "checksum/crc16.h"
#include "firmware/hex_file.h"
#include "tests/support/temp_dir.h"
#include "tools/hexgen/hex_builder.h"
#include "tools/hexgen/synthetic_firmware.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Erased(std::size_t count) {
    return Bytes(count, 0xFF);
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

const Bytes kData = PseudoRandomBytes(7, 256);

// kData in 16-byte records at load offsets 0x00 to 0xF0, in the order given.
CHexBuilder& AddRecords(CHexBuilder& builder, std::initializer_list<int> order) {
    for (const int i : order) {
        builder.Data(static_cast<std::uint16_t>(i * 16),
                     Slice(kData, static_cast<std::size_t>(i) * 16, 16));
    }
    return builder;
}

struct Case {
    const char* name;
    std::string text;
    std::uint32_t start;
    Bytes range;  // the image bytes the CRC covers; its size is the length
    HexCheck check = HexCheck::Validate;
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    const auto add = [&](const char* name, CHexBuilder& builder, std::uint32_t start, Bytes range,
                         HexCheck check = HexCheck::Validate) {
        cases.push_back({name, builder.EndOfFile().Text(), start, std::move(range), check});
    };
    {
        CHexBuilder b;
        b.LinearAddress(0x1D00);
        add("linear_1d00", AddRecords(b, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}),
            0x9D000000, kData);
    }
    {
        CHexBuilder b;
        b.LinearAddress(0x9D00);
        add("linear_9d00", AddRecords(b, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}),
            0x9D000000, kData);
    }
    {
        CHexBuilder b;
        b.LinearAddress(0x1D00);
        add("other_order", AddRecords(b, {15, 3, 0, 9, 14, 1, 2, 13, 4, 12, 5, 11, 6, 10, 7, 8}),
            0x9D000000, kData);
    }
    {
        CHexBuilder b;
        b.LinearAddress(0x1D00);
        add("gap_is_erased", AddRecords(b, {0, 3}), 0x9D000000,
            Join({Slice(kData, 0, 16), Erased(32), Slice(kData, 48, 16)}));
    }
    {
        CHexBuilder b;
        b.LinearAddress(0x1D00).Data(0x0010, {1, 2, 3, 4}).Data(0x0012, {9});
        // Validation refuses overlapping data; unvalidated, the later record wins.
        add("later_record_overwrites", b, 0x9D000010, Bytes{1, 2, 9, 4}, HexCheck::CountOnly);
    }
    {
        CHexBuilder b;
        b.LinearAddress(0x1D00).Data(0x0002, {1, 2, 3, 4, 5, 6});
        add("start_rounded_down", b, 0x9D000000, Join({Erased(2), {1, 2, 3, 4, 5, 6}}));
    }
    // The end grows by itself mod 4: 4k+1 -> 4k+2, 4k+2 -> 4k+4, 4k+3 -> 4k+6.
    {
        CHexBuilder b;
        b.LinearAddress(0x1D00).Data(0x0100, {7});
        add("end_4k_plus_1", b, 0x9D000100, Bytes{7, 0xFF});
    }
    {
        CHexBuilder b;
        b.LinearAddress(0x1D00).Data(0x0100, {7, 8});
        add("end_4k_plus_2", b, 0x9D000100, Bytes{7, 8, 0xFF, 0xFF});
    }
    {
        CHexBuilder b;
        b.LinearAddress(0x1D00).Data(0x0100, {7, 8, 9});
        add("end_4k_plus_3", b, 0x9D000100, Bytes{7, 8, 9, 0xFF, 0xFF, 0xFF});
    }
    {
        CHexBuilder b;
        b.LinearAddress(0x1D00).Data(0x0100, {7, 8, 9, 10});
        add("end_4k", b, 0x9D000100, Bytes{7, 8, 9, 10});
    }
    {
        // Data ending at 0x9D4FFFFF: the range reaches 0x9D500002, past the image, as 0xFF.
        CHexBuilder b;
        b.LinearAddress(0x1D4F).Data(0xFFF0, Slice(kData, 0, 15));
        add("window_end", b, 0x9D4FFFF0, Join({Slice(kData, 0, 15), Erased(3)}));
    }
    {
        CHexBuilder b;
        b.LinearAddress(0x1D00).Data(0x0000, {1, 2, 3, 4});
        b.LinearAddress(0x1FC0).Data(0x0000, {5, 6, 7, 8});
        b.LinearAddress(0xBD00).Data(0x1000, {5, 6, 7, 8});
        add("boot_flash_and_above_left_out", b, 0x9D000000, Bytes{1, 2, 3, 4});
    }
    // What no valid file holds still stays inside the image.
    {
        CHexBuilder b;
        b.LinearAddress(0x1D00).Data(0x0000, {1, 2, 3, 4});
        b.SegmentAddress(0xFFFF).Data(0x0000, {5, 6, 7, 8});  // 0x80FFFF00: below
        b.LinearAddress(0x1D4F).Data(0xFFFE, {5, 6, 7, 8});   // across the end
        b.LinearAddress(0x1D50).Data(0x0000, {5, 6, 7, 8});   // above
        add("outside_window_left_out", b, 0x9D000000, Bytes{1, 2, 3, 4}, HexCheck::CountOnly);
    }
    {
        CHexBuilder b;
        b.LinearAddress(0x1D00).Data(0x0000, {1, 2, 3, 4}).Line("").Data(0x0100, {5, 6, 7, 8});
        add("blank_line_ends_the_image", b, 0x9D000000, Bytes{1, 2, 3, 4}, HexCheck::CountOnly);
    }
    {
        CHexBuilder b;
        b.LinearAddress(0x1FC0).Data(0x0000, {1, 2, 3, 4});
        add("nothing_placed", b, 0, Bytes{}, HexCheck::CountOnly);
    }
    return cases;
}

TEST(ImageChecksum, PlacesAlignsAndChecksumsTheRange) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        CHexFile file;
        ASSERT_TRUE(file.OpenPath(dir.Write("f.hex", c.text), c.check)) << file.FaultText();
        std::uint32_t start = 1;
        std::uint32_t length = 1;
        std::uint16_t crc = 1;
        file.ImageChecksum(start, length, crc);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(length, c.range.size());
        EXPECT_EQ(crc, Crc16(c.range.data(), static_cast<std::uint32_t>(c.range.size())));
    }
}

// Each call rebuilds the image from the file's start, wherever the reading stood, and leaves
// nothing behind for the next one.
TEST(ImageChecksum, RepeatsItsResultsAndStartsAfresh) {
    CTempDir dir;
    FirmwareShape shape;
    shape.dataBytes = 4096;
    shape.gapEvery = 64;
    CHexFile file;
    ASSERT_TRUE(file.OpenPath(dir.Write("big.hex", MakeFirmware(shape).text)));
    std::uint32_t start[3];
    std::uint32_t length[3];
    std::uint16_t crc[3];
    file.ImageChecksum(start[0], length[0], crc[0]);
    file.Restart();
    std::uint8_t record[CHexFile::kLineBufferSize / 2];
    file.NextRecord(record, CHexFile::kProgramReadLimit);
    file.ImageChecksum(start[1], length[1], crc[1]);
    EXPECT_EQ(start[1], start[0]);
    EXPECT_EQ(length[1], length[0]);
    EXPECT_EQ(crc[1], crc[0]);

    // A smaller file in the same object: the bytes of the bigger one are gone.
    ASSERT_TRUE(file.OpenPath(dir.Write("small.hex", CHexBuilder()
                                                         .LinearAddress(0x1D00)
                                                         .Data(0x0000, {1, 2, 3, 4})
                                                         .Data(0x0008, {5, 6, 7, 8})
                                                         .EndOfFile()
                                                         .Text())));
    file.ImageChecksum(start[2], length[2], crc[2]);
    const Bytes expected = {1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF, 5, 6, 7, 8};
    EXPECT_EQ(start[2], 0x9D000000u);
    EXPECT_EQ(length[2], expected.size());
    EXPECT_EQ(crc[2], Crc16(expected.data(), static_cast<std::uint32_t>(expected.size())));
}

TEST(ImageChecksum, WithoutAFileGivesZeros) {
    CHexFile file;
    std::uint32_t start = 1;
    std::uint32_t length = 1;
    std::uint16_t crc = 1;
    file.ImageChecksum(start, length, crc);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(crc, 0);
}

}  // namespace
