/*
 * Turns hex records into device addresses and computes the range and CRC of the flash image.
 * Records must be placed in file order, because Follow changes the bases that later data records
 * use. Clear must run before data is placed, since it allocates the buffer and resets the range.
 */
#include "firmware/flash_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "checksum/crc16.h"
#include "firmware/hex_record.h"

RecordPlacement PlaceRecord(FlashAddressing& addressing, const std::uint8_t* record) {
    RecordPlacement placement;
    const std::uint8_t length = record[kRecordLength];
    const std::uint8_t type = record[kRecordType];
    if (static_cast<RecordType>(type) != RecordType::Data) {
        addressing.Follow(type, length >= 2 ? record[kRecordData] : 0,
                          length >= 2 ? record[kRecordData + 1] : 0);
        return placement;
    }
    placement.data = true;
    // With linearBase 0x1D000000, offset bytes 0x12 and 0x34 give 0x9D001234.
    placement.address = addressing.DataAddress(
        static_cast<std::uint16_t>((record[kRecordOffsetHigh] << 8) | record[kRecordOffsetLow]));
    placement.count = length;
    placement.place = PlaceData(placement.address, placement.count);
    return placement;
}

void FlashAddressing::Follow(std::uint8_t type, std::uint8_t high, std::uint8_t low) {
    const std::uint32_t value = (static_cast<std::uint32_t>(high) << 8) | low;
    switch (static_cast<RecordType>(type)) {
        case RecordType::ExtendedSegmentAddress:
            // Setting either base clears the other, so the two never add up.
            segmentBase = value << 8;
            linearBase = 0;
            break;
        case RecordType::ExtendedLinearAddress:
            linearBase = value << 16;
            segmentBase = 0;
            break;
        default:
            linearBase = 0;
            segmentBase = 0;
            break;
    }
}

void CFlashImage::Clear() {
    if (!m_bytes) {
        // 5 MiB, once: without it nothing of the updater can work.
        if (!m_bytes.Allocate(std::size_t{kChunks} * kChunkBytes)) std::abort();
        m_prepared = std::make_unique<bool[]>(kChunks);
    }
    // Only the flags are reset: old bytes stay in the buffer until Prepare overwrites their chunk
    // with 0xFF.
    std::fill_n(m_prepared.get(), kChunks, false);
    m_lowest = 0xFFFFFFFF;
    m_end = 0;
}

// Indices 4090 to 4100 touch chunks 0 and 1. A chunk already marked is skipped, or the fill would
// erase data placed in it.
void CFlashImage::Prepare(std::uint32_t first, std::uint32_t end) const {
    for (std::uint32_t chunk = first / kChunkBytes; chunk * kChunkBytes < end; ++chunk) {
        if (!m_prepared[chunk]) {
            std::memset(m_bytes.Data() + std::size_t{chunk} * kChunkBytes, 0xFF, kChunkBytes);
            m_prepared[chunk] = true;
        }
    }
}

ImageChecksumResult CFlashImage::Checksum() const {
    if (m_lowest == 0xFFFFFFFF || !m_bytes) {
        return {};  // nothing placed: the range has no meaning
    }
    ImageChecksumResult result;
    // Lowest 0x9D000002 and end 0x9D000007 give start 0x9D000000, end 0x9D00000A and length 10.
    result.start = m_lowest - m_lowest % 4;
    const std::uint32_t end = m_end + m_end % 4;  // the device's rule, not a rounding up
    result.length = end - result.start;
    const std::uint32_t first = result.start - kFlashWindowBase;
    Prepare(first, first + result.length);  // the gaps between records read 0xFF
    result.crc = Crc16(m_bytes.Data() + first, result.length);
    return result;
}
