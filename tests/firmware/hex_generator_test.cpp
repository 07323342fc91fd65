// The firmware generator makes valid files of every shape, and its data lands in the image
// where the generator says it put it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "checksum/crc16.h"
#include "firmware/hex_file.h"
#include "tests/support/temp_dir.h"
#include "tools/hexgen/synthetic_firmware.h"

namespace {

// Turns each firmware shape into hex text, opens that text through CHexFile and compares the
// start, length and CRC it reports with an image assembled here from the generator's own list of
// blocks. Parser and generator are thus checked against each other: a block that they place
// differently shows in the bounds or the CRC. The second test holds the generator to the requested
// number of lines and to repeating its bytes from a seed.
TEST(HexGenerator, ShapesOpenAndImageAsGenerated) {
    struct Case {
        const char* name;
        FirmwareShape shape;
    };
    FirmwareShape plain;
    FirmwareShape styled;
    styled.style = {.crlf = true, .lowerCase = true};
    styled.segmentRecords = true;
    styled.bootBytes = 0x300;
    FirmwareShape gaps;
    gaps.gapEvery = 7;
    gaps.gapBytes = 0x1000;
    gaps.recordLength = 32;
    FirmwareShape crossing;  // records split at 64 KiB boundaries, new address records
    // The start lies 0x100 bytes below a 64 KiB boundary. Two full records take 240 of those 256
    // bytes, so the third has to be cut after 16.
    crossing.address = 0x1D00FF00;
    crossing.dataBytes = 0x30000;
    crossing.recordLength = 120;
    FirmwareShape sample = SampleFirmwareShape();
    const Case cases[] = {{"plain", plain},
                          {"crlf_lower_segment_boot", styled},
                          {"gaps", gaps},
                          {"across_64k", crossing},
                          {"sample", sample}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SyntheticFirmware firmware = MakeFirmware(c.shape);
        CTempDir dir;
        CHexFile file;
        ASSERT_TRUE(file.OpenPath(dir.Write("f.hex", firmware.text))) << file.FaultText();
        EXPECT_EQ(file.LineTotal(), static_cast<std::int32_t>(firmware.lines));

        // The program's blocks, laid out by hand; each shape starts and ends 4-aligned.
        const std::uint32_t start = firmware.program.front().address;
        const PlacedBlock& last = firmware.program.back();
        const std::uint32_t end = last.address + static_cast<std::uint32_t>(last.bytes.size());
        ASSERT_EQ(start % 4, 0u);
        ASSERT_EQ(end % 4, 0u);
        // Bytes that no block covers stay 0xFF, the value of erased flash. They count in the
        // length and the CRC, so the gaps of a shape must be filled here just as the image fills
        // them.
        std::vector<std::uint8_t> image(end - start, 0xFF);
        for (const PlacedBlock& block : firmware.program) {
            std::copy(block.bytes.begin(), block.bytes.end(),
                      image.begin() + (block.address - start));
        }
        std::uint32_t gotStart = 0;
        std::uint32_t gotLength = 0;
        std::uint16_t gotCrc = 0;
        file.ImageChecksum(gotStart, gotLength, gotCrc);
        EXPECT_EQ(gotStart, start);
        EXPECT_EQ(gotLength, image.size());
        EXPECT_EQ(gotCrc, Crc16(image.data(), static_cast<std::uint32_t>(image.size())));
    }
}

TEST(HexGenerator, SizesByLineCountAndRepeatsFromItsSeed) {
    // One percent either way is allowed: 99 to 101 lines for 100, 49500 to 50500 for 50000.
    for (const std::size_t lines : {100u, 50000u}) {
        const SyntheticFirmware firmware = MakeFirmware(ShapeForLines(lines));
        EXPECT_NEAR(static_cast<double>(firmware.lines), static_cast<double>(lines),
                    static_cast<double>(lines) / 100);
    }
    EXPECT_EQ(PseudoRandomBytes(5, 64), PseudoRandomBytes(5, 64));
    EXPECT_NE(PseudoRandomBytes(5, 64), PseudoRandomBytes(6, 64));
}

}  // namespace
