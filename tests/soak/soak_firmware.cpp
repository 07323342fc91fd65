/*
 * Draws a random firmware image as Intel HEX text, together with the flash contents it should
 * leave behind. The program data is cut into blocks, placed in the flash window and recorded
 * twice: under the address the file gives, and under the flash address from which ExpectedFlash
 * builds the image. Boot data, block order, record lengths and extra records vary the text without
 * changing that image. All draws come from one generator in a fixed order, so adding or moving one
 * changes the file that a seed gives.
 */
#include "tests/soak/soak_firmware.h"

#include <algorithm>
#include <cstdio>

#include "tests/soak/soak_random.h"
#include "tools/hexgen/hex_builder.h"

namespace {

constexpr std::uint32_t kFlashBase = 0x9D000000;
constexpr std::uint32_t kFlashSize = 0x500000;
constexpr std::uint32_t kFileFlashBase = 0x1D000000;  // as linkers write it: bit 31 clear
constexpr std::uint32_t kFileBootBase = 0x1FC00000;
constexpr std::size_t kSmallest = 200;
constexpr std::size_t kLargest = 40 * 1024;
constexpr int kLongestRecord = 121;  // the most data bytes the updater takes in one record

// About as many small files as large ones: an octave from 200 bytes up, then a size in it.
std::size_t DrawSize(std::mt19937& random) {
    // Octave 0 gives 200 to 400 bytes; octave 7 starts at 25600 and would reach 51200, but is cut
    // off at 40960.
    const std::uint32_t octave = Uniform(random, 0, 7);
    const std::size_t low = kSmallest << octave;
    return Uniform(random, static_cast<std::uint32_t>(std::min(low, kLargest)),
                   static_cast<std::uint32_t>(std::min(2 * low, kLargest)));
}

// 40 in 100 blocks use 16 bytes, 15 use 32, and the rest any length up to the limit, odd ones
// included.
int DrawRecordLength(std::mt19937& random) {
    const std::uint32_t kind = Uniform(random, 0, 99);
    if (kind < 40) return 16;
    if (kind < 55) return 32;
    return static_cast<int>(Uniform(random, 1, kLongestRecord));
}

std::vector<std::uint8_t> DrawBytes(std::mt19937& random, std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

// A block as the file writes it, which may differ in address and order from its entry in
// firmware.program.
struct FileBlock {
    std::uint32_t fileAddress;  // as the file gives it (bit 31 as drawn)
    std::vector<std::uint8_t> bytes;
    int recordLength;
};

}  // namespace

SoakFirmware DrawFirmware(std::mt19937& random) {
    SoakFirmware firmware;
    firmware.programBytes = DrawSize(random);

    // Cut the program data into blocks, with a gap before each.
    const std::uint32_t blockKind = Uniform(random, 0, 9);
    // Half of the files have one block, three in ten have two or three, the rest four to six.
    // There can be no more blocks than bytes, or the search for distinct cuts below would never
    // end.
    const std::size_t blockCount =
        std::min<std::size_t>(firmware.programBytes, blockKind < 5   ? 1
                                                     : blockKind < 8 ? Uniform(random, 2, 3)
                                                                     : Uniform(random, 4, 6));
    // Both ends are cuts already, and duplicates are refused, so each block has at least one byte.
    // For 1000 bytes, cuts at 0, 300 and 1000 give blocks of 300 and 700.
    std::vector<std::size_t> cuts = {0, firmware.programBytes};
    while (cuts.size() < blockCount + 1) {
        const std::size_t cut =
            Uniform(random, 1, static_cast<std::uint32_t>(firmware.programBytes - 1));
        if (std::find(cuts.begin(), cuts.end(), cut) == cuts.end()) {
            cuts.push_back(cut);
        }
    }
    std::sort(cuts.begin(), cuts.end());
    std::vector<std::size_t> gaps(blockCount);
    std::size_t span = 0;
    for (std::size_t i = 0; i < blockCount; ++i) {
        // The first block needs no gap, since the offset places it; a later gap of zero makes two
        // blocks adjoin.
        gaps[i] = i == 0 || Chance(random, 50) ? 0 : Uniform(random, 1, 8192);
        span += gaps[i] + (cuts[i + 1] - cuts[i]);
    }
    // Anywhere in the window; often just below a 64 KiB page, so that records cross pages.
    std::uint32_t offset = Uniform(random, 0, static_cast<std::uint32_t>(kFlashSize - span));
    if (Chance(random, 30)) {
        // The highest page still leaves room for the whole span, and the offset only moves down
        // from it. Page 1 with a draw of 100 starts at 65436, 100 bytes below the boundary.
        const std::uint32_t page =
            Uniform(random, 1, (kFlashSize - static_cast<std::uint32_t>(span)) >> 16);
        offset = (page << 16) - std::min<std::uint32_t>(page << 16, Uniform(random, 0, 300));
    }

    std::vector<FileBlock> blocks;
    std::uint32_t at = offset;
    for (std::size_t i = 0; i < blockCount; ++i) {
        at += static_cast<std::uint32_t>(gaps[i]);
        FileBlock block;
        // Drawn for each block, so one file can mix both forms: 0x1D000000 and 0x9D000000 name the
        // same place, and the expected image uses the second.
        const std::uint32_t bit31 = Chance(random, 50) ? 0x80000000u : 0;
        block.fileAddress = (kFileFlashBase + at) | bit31;
        block.bytes = DrawBytes(random, cuts[i + 1] - cuts[i]);
        block.recordLength = DrawRecordLength(random);
        // Copies the bytes, so it has to come before the block is moved into the list.
        firmware.program.push_back({kFlashBase + at, block.bytes});
        at += static_cast<std::uint32_t>(block.bytes.size());
        blocks.push_back(std::move(block));
    }
    // Boot data goes into the file but not into firmware.program, so the expected flash ignores
    // it.
    if (Chance(random, 30)) {
        FileBlock boot;
        boot.fileAddress = kFileBootBase + Uniform(random, 0, 0x2000);
        boot.bytes = DrawBytes(random, Uniform(random, 1, 0x400));
        boot.recordLength = DrawRecordLength(random);
        firmware.bootBytes = boot.bytes.size();
        blocks.insert(
            blocks.begin() + Uniform(random, 0, static_cast<std::uint32_t>(blocks.size())),
            std::move(boot));
    }
    if (Chance(random, 30)) {
        // The file's order need not be the flash's.
        for (std::size_t i = blocks.size(); i > 1; --i) {
            // Only the file's order is shuffled; the blocks do not overlap, so the resulting image
            // is the same.
            std::swap(blocks[i - 1], blocks[Uniform(random, 0, static_cast<std::uint32_t>(i - 1))]);
        }
    }

    HexStyle style;
    style.crlf = Chance(random, 50);
    style.lowerCase = Chance(random, 50);
    CHexBuilder hex(style);
    const bool segmentFirst = Chance(random, 15);
    if (segmentFirst) {
        hex.SegmentAddress(static_cast<std::uint16_t>(random()))
            .StartSegment(static_cast<std::uint16_t>(random()),
                          static_cast<std::uint16_t>(random()));
    }
    int segmentBetween = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // A segment address record between blocks: the next block sets its linear base again.
        if (i > 0 && Chance(random, 10)) {
            hex.SegmentAddress(static_cast<std::uint16_t>(random()));
            ++segmentBetween;
        }
        hex.Block(blocks[i].fileAddress, blocks[i].bytes, blocks[i].recordLength);
    }
    const bool startRecord = Chance(random, 60);
    if (startRecord) {
        // The first block in file order, which after the insertion or the shuffle may be the boot
        // block.
        hex.StartLinear(blocks.front().fileAddress);
    }
    hex.EndOfFile();
    // Counted before the blank lines are added, so they are not included.
    firmware.lines = hex.LineCount();
    const std::uint32_t blankLines = Chance(random, 20) ? Uniform(random, 1, 3) : 0;
    for (std::uint32_t i = 0; i < blankLines; ++i) {
        hex.Line("");
    }
    firmware.text = hex.Text();

    char shape[256];
    std::snprintf(shape, sizeof shape,
                  "%zu program bytes in %zu blocks from 0x%08X, boot %zu, %zu lines, %s %s, "
                  "segment first %d between %d, start %d, %u blank after",
                  firmware.programBytes, blockCount, kFlashBase + offset, firmware.bootBytes,
                  firmware.lines, style.crlf ? "CRLF" : "LF", style.lowerCase ? "lower" : "upper",
                  segmentFirst ? 1 : 0, segmentBetween, startRecord ? 1 : 0, blankLines);
    firmware.shape = shape;
    firmware.shape += ", records";
    // Appended outside the fixed buffer, because the number of blocks varies; the lengths follow
    // the file's order.
    for (const FileBlock& block : blocks) {
        firmware.shape += ' ';
        firmware.shape += std::to_string(block.recordLength);
    }
    return firmware;
}

std::vector<std::uint8_t> ExpectedFlash(const SoakFirmware& firmware) {
    // Starts as erased flash, so gaps and everything outside the blocks must read 0xFF.
    std::vector<std::uint8_t> flash(kFlashSize, 0xFF);
    for (const SoakBlock& block : firmware.program) {
        std::copy(block.bytes.begin(), block.bytes.end(),
                  flash.begin() + (block.address - kFlashBase));
    }
    return flash;
}
