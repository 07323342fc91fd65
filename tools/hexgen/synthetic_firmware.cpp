/*
 * Turns a FirmwareShape into HEX text plus a list of the program blocks it placed, so that a
 * reader of the text can be checked against known data. MakeFirmware draws its bytes from
 * PseudoRandomBytes and feeds them to one CHexBuilder in file order: segment records, program,
 * boot data, start record, end record. The other two functions only prepare shapes for it.
 */
#include "tools/hexgen/synthetic_firmware.h"

#include <algorithm>

std::vector<std::uint8_t> PseudoRandomBytes(std::uint32_t seed, std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    std::uint32_t state = seed != 0 ? seed : 0x2545F491u;  // xorshift must not start at 0
    for (std::uint8_t& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

SyntheticFirmware MakeFirmware(const FirmwareShape& shape) {
    SyntheticFirmware firmware;
    CHexBuilder builder(shape.style);
    if (shape.segmentRecords) {
        // As some linkers write them first; the linear address record after them resets the
        // segment base.
        builder.SegmentAddress(0x0000).StartSegment(0x0000, 0x0000);
    }
    // All the program bytes are drawn at once, so gaps change where bytes land but not their
    // values.
    const std::vector<std::uint8_t> data = PseudoRandomBytes(shape.seed, shape.dataBytes);
    const std::size_t recordLength =
        static_cast<std::size_t>(std::clamp(shape.recordLength, 1, 255));
    // Without gaps one block takes everything. Empty data makes this 0, but then the loop below
    // doesn't run.
    const std::size_t chunk = shape.gapEvery != 0 ? shape.gapEvery * recordLength : data.size();
    std::uint32_t address = shape.address;
    for (std::size_t done = 0; done < data.size();) {
        const std::size_t count = std::min(chunk, data.size() - done);
        const std::span<const std::uint8_t> block(data.data() + done, count);
        builder.Block(address, block, shape.recordLength);
        firmware.program.push_back({address | 0x80000000u, {block.begin(), block.end()}});
        done += count;
        // With gapEvery 4, 16-byte records and 256-byte gaps, each block has 64 bytes and the next
        // starts 0x140 further on.
        address += static_cast<std::uint32_t>(count + shape.gapBytes * (shape.gapEvery != 0));
    }
    if (shape.bootBytes > 0) {
        // The changed seed gives boot data a sequence of its own. It isn't added to
        // firmware.program, which lists program data only.
        const std::vector<std::uint8_t> boot =
            PseudoRandomBytes(shape.seed ^ 0xB007u, shape.bootBytes);
        builder.Block(0x1FC00000, boot, shape.recordLength);
    }
    if (shape.startRecord) {
        builder.StartLinear(shape.address);
    }
    builder.EndOfFile();
    firmware.lines = builder.LineCount();
    firmware.text = builder.Text();
    return firmware;
}

FirmwareShape ShapeForLines(std::size_t lines, int recordLength) {
    FirmwareShape shape;
    shape.recordLength = std::clamp(recordLength, 1, 255);
    // Besides the data records: one address record per 64 KiB, the start and end records.
    const std::size_t perRecord = static_cast<std::size_t>(shape.recordLength);
    // The 3 lines set aside are the first address record, the start record and the end record. The
    // test keeps the unsigned subtraction from wrapping when lines is below 3.
    const std::size_t dataRecords = lines > 3 ? lines - 3 : 1;
    // For 10003 lines of 16 bytes, 10000 records span 160000 bytes and cross two 64 KiB
    // boundaries, so 9998 records remain, or 159968 bytes.
    const std::size_t addressRecords = dataRecords * perRecord / 0x10000;
    shape.dataBytes = (dataRecords - std::min(addressRecords, dataRecords - 1)) * perRecord;
    return shape;
}

FirmwareShape SampleFirmwareShape() {
    FirmwareShape shape;
    shape.dataBytes = 48 * 1024;
    shape.gapEvery = 1024;  // two program sections with erased flash between them
    shape.gapBytes = 0x400;
    shape.bootBytes = 0x2F0;
    shape.seed = 121;
    shape.style.crlf = true;  // as the Windows build tools write it
    return shape;
}
