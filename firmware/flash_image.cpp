#include "firmware/flash_image.h"

#include <algorithm>
#include <cstring>

#include "firmware/hex_file.h"
#include "link/crc16.h"

void FlashAddressing::Follow(std::uint8_t type, std::uint8_t high, std::uint8_t low) {
    const std::uint32_t value = (static_cast<std::uint32_t>(high) << 8) | low;
    switch (type) {
        case 0x02:
            segmentBase = value << 8;
            linearBase = 0;
            break;
        case 0x04:
            linearBase = value << 16;
            segmentBase = 0;
            break;
        default:
            linearBase = 0;
            segmentBase = 0;
            break;
    }
}

DataPlace PlaceData(std::uint32_t address, std::uint32_t count) {
    if (address >= CHexFile::kLeftOutFrom) {
        return DataPlace::LeftOut;
    }
    // address < 0x9FC00000 and count <= 255, so the sum cannot wrap.
    if (address < CHexFile::kImageBase ||
        address + count > CHexFile::kImageBase + CHexFile::kImageSize) {
        return DataPlace::Outside;
    }
    return DataPlace::Window;
}

namespace {

// The odd end rule can carry the range up to two bytes past the window; they stay 0xFF.
constexpr std::uint32_t kImageSlack = 4;
// Room for the largest record a 255 read limit yields (126 bytes) and for the data bytes the
// largest length byte claims (4 + 255), whatever the line really held.
constexpr std::size_t kRecordBufferSize = 260;

}  // namespace

void CHexFile::ImageChecksum(std::uint32_t& start, std::uint32_t& length, std::uint16_t& crc) {
    start = 0;
    length = 0;
    crc = 0;
    if (!IsOpen()) {
        return;
    }
    if (!m_image) {
        m_image = std::make_unique_for_overwrite<std::uint8_t[]>(kImageSize + kImageSlack);
    }
    std::uint8_t* const image = m_image.get();
    std::memset(image, 0xFF, kImageSize + kImageSlack);
    m_stream.Rewind();

    FlashAddressing addressing;
    std::uint32_t lowest = 0xFFFFFFFF;
    std::uint32_t end = 0;
    std::uint8_t record[kRecordBufferSize] = {};
    // The first line that is not a record ends the image, as it ends the programming.
    while (NextRecord(record, kImageReadLimit) != 0) {
        const std::uint8_t count = record[0];
        const std::uint8_t type = record[3];
        if (type != 0x00) {
            addressing.Follow(type, record[4], record[5]);
            continue;
        }
        const auto offset = static_cast<std::uint16_t>((record[1] << 8) | record[2]);
        const std::uint32_t address = addressing.DataAddress(offset);
        if (PlaceData(address, count) != DataPlace::Window) {
            continue;
        }
        end = std::max(end, address + count);
        lowest = std::min(lowest, address);
        std::memcpy(image + (address - kImageBase), record + 4, count);
    }
    if (lowest == 0xFFFFFFFF) {
        return;  // no data placed: the range has no meaning
    }
    start = lowest - lowest % 4;
    end += end % 4;  // the device's rule: 4k+1 -> 4k+2, 4k+2 -> 4k+4, 4k+3 -> 4k+6
    length = end - start;
    crc = Crc16(image + (start - kImageBase), length);
}
