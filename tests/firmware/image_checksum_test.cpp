// The flash image: where records land, the aligned range, and the CRC over it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "checksum/crc16.h"
#include "firmware/flash_image.h"
#include "firmware/hex_file.h"
#include "tests/support/hex_records.h"
#include "tests/support/temp_dir.h"
#include "tools/hexgen/hex_builder.h"
#include "tools/hexgen/synthetic_firmware.h"

namespace {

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
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    const auto add = [&](const char* name, CHexBuilder& builder, std::uint32_t start, Bytes range) {
        cases.push_back({name, builder.EndOfFile().Text(), start, std::move(range)});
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
    return cases;
}

TEST(ImageChecksum, PlacesAlignsAndChecksumsTheRange) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        CHexFile file;
        ASSERT_TRUE(file.OpenPath(dir.Write("f.hex", c.text))) << file.FaultText();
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

// The image itself, with what no file that opens can give it: the check refuses overlapping
// data and files with no data in the window.
TEST(FlashImage, LaterBytesOverwriteAndNothingPlacedGivesZeros) {
    CFlashImage image;
    image.Clear();
    EXPECT_EQ(image.Checksum().start, 0u);
    EXPECT_EQ(image.Checksum().length, 0u);
    EXPECT_EQ(image.Checksum().crc, 0);

    const std::uint8_t first[] = {1, 2, 3, 4};
    const std::uint8_t later[] = {9};
    image.Place(0x9D000010, first, sizeof first);
    image.Place(0x9D000012, later, sizeof later);
    const Bytes expected = {1, 2, 9, 4};
    const ImageChecksumResult result = image.Checksum();
    EXPECT_EQ(result.start, 0x9D000010u);
    EXPECT_EQ(result.length, expected.size());
    EXPECT_EQ(result.crc, Crc16(expected.data(), static_cast<std::uint32_t>(expected.size())));

    image.Clear();  // nothing of the last layout is left
    EXPECT_EQ(image.Checksum().length, 0u);
    image.Place(0x9D000100, later, sizeof later);
    const Bytes alone = {9, 0xFF};
    EXPECT_EQ(image.Checksum().crc, Crc16(alone.data(), 2));
}

// Where a record's data lands after the address records before it. Outside means the image
// cannot hold it (the check refuses such a file); left out means boot flash and above, sent to
// the device but neither imaged nor in the range.
TEST(PlaceRecord, FollowsTheBasesAndSaysWhereDataLands) {
    struct Placement {
        const char* name;
        std::vector<Bytes> before;  // records placed first, for their bases
        std::uint16_t offset;       // of a data record of 4 bytes
        std::uint32_t address;
        DataPlace place;
    };
    const Placement cases[] = {
        {"no_address_record_lies_below", {}, 0x0010, 0x80000010, DataPlace::Outside},
        {"linear_1d00", {LinearRecord(0x1D00)}, 0x0010, 0x9D000010, DataPlace::Window},
        {"linear_9d00_same_flash", {LinearRecord(0x9D00)}, 0x0010, 0x9D000010, DataPlace::Window},
        {"segment_lies_below", {SegmentRecord(0xFFFF)}, 0x0000, 0x80FFFF00, DataPlace::Outside},
        {"segment_times_256_not_16", {SegmentRecord(0x1D00)}, 4, 0x801D0004, DataPlace::Outside},
        {"last_window_bytes", {LinearRecord(0x1D4F)}, 0xFFFC, 0x9D4FFFFC, DataPlace::Window},
        {"across_the_window_end", {LinearRecord(0x1D4F)}, 0xFFFE, 0x9D4FFFFE, DataPlace::Outside},
        {"above_the_window", {LinearRecord(0x1D50)}, 0x0000, 0x9D500000, DataPlace::Outside},
        {"boot_flash_left_out", {LinearRecord(0x1FC0)}, 0x0000, 0x9FC00000, DataPlace::LeftOut},
        {"far_above_left_out", {LinearRecord(0xBD00)}, 0x1000, 0xBD001000, DataPlace::LeftOut},
        {"start_linear_clears_the_base",
         {LinearRecord(0x1D00), HexRecord(0x05, 0, {0x9D, 0, 0, 0})},
         0x0010,
         0x80000010,
         DataPlace::Outside},
        {"linear_clears_the_segment",
         {SegmentRecord(0xFFFF), LinearRecord(0x1D00)},
         0x0000,
         0x9D000000,
         DataPlace::Window},
    };
    for (const Placement& c : cases) {
        SCOPED_TRACE(c.name);
        FlashAddressing addressing;
        for (const Bytes& record : c.before) {
            EXPECT_FALSE(PlaceRecord(addressing, record.data()).data) << "no data record";
        }
        const RecordPlacement placement =
            PlaceRecord(addressing, DataRecord(c.offset, {1, 2, 3, 4}).data());
        EXPECT_TRUE(placement.data);
        EXPECT_EQ(placement.address, c.address);
        EXPECT_EQ(placement.count, 4u);
        EXPECT_EQ(placement.place, c.place);
    }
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
