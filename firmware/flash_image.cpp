#include "firmware/flash_image.h"

#include <algorithm>
#include <cstring>

#include "firmware/hex_record.h"
#include "link/crc16.h"

void FlashAddressing::Follow(std::uint8_t type, std::uint8_t high, std::uint8_t low) {
    const std::uint32_t value = (static_cast<std::uint32_t>(high) << 8) | low;
    switch (static_cast<RecordType>(type)) {
        case RecordType::ExtendedSegmentAddress:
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

DataPlace PlaceData(std::uint32_t address, std::uint32_t count) {
    if (address >= kBootFlashFrom) {
        return DataPlace::LeftOut;
    }
    // address < 0x9FC00000 and count <= 255, so the sum cannot wrap.
    if (address < kFlashWindowBase || address + count > kFlashWindowBase + kFlashWindowSize) {
        return DataPlace::Outside;
    }
    return DataPlace::Window;
}

namespace {

// The odd end rule can carry the range up to two bytes past the window; they stay 0xFF.
constexpr std::uint32_t kImageSlack = 4;

}  // namespace

void CFlashImage::Clear() {
    if (!m_bytes) {
        m_bytes = std::make_unique_for_overwrite<std::uint8_t[]>(kFlashWindowSize + kImageSlack);
        std::memset(m_bytes.get(), 0xFF, kFlashWindowSize + kImageSlack);
    } else if (m_lowest != 0xFFFFFFFF) {
        // Every byte placed since the last clear lies in [lowest, end): only those changed.
        std::memset(m_bytes.get() + (m_lowest - kFlashWindowBase), 0xFF, m_end - m_lowest);
    }
    m_lowest = 0xFFFFFFFF;
    m_end = 0;
}

void CFlashImage::Place(std::uint32_t address, const std::uint8_t* data, std::uint32_t count) {
    m_end = std::max(m_end, address + count);
    m_lowest = std::min(m_lowest, address);
    std::memcpy(m_bytes.get() + (address - kFlashWindowBase), data, count);
}

ImageChecksumResult CFlashImage::Checksum() const {
    if (m_lowest == 0xFFFFFFFF || !m_bytes) {
        return {};  // nothing placed: the range has no meaning
    }
    ImageChecksumResult result;
    result.start = m_lowest - m_lowest % 4;
    const std::uint32_t end = m_end + m_end % 4;  // the device's rule, not a rounding up
    result.length = end - result.start;
    result.crc = Crc16(m_bytes.get() + (result.start - kFlashWindowBase), result.length);
    return result;
}
