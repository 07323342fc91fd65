#pragma once
// The device's program flash as the firmware file describes it: where each data record lands,
// and the image of the window 0x9D000000-0x9D4FFFFF whose aligned range and CRC verification
// compares with the device's own.

#include <cstdint>
#include <memory>

inline constexpr std::uint32_t kFlashWindowBase = 0x9D000000;  // image byte 0
inline constexpr std::uint32_t kFlashWindowSize = 0x500000;    // 5 MiB
inline constexpr std::uint32_t kBootFlashFrom = 0x9FC00000;    // left out of image and range

// The address bases that extended address records set.
struct FlashAddressing {
    std::uint32_t linearBase = 0;
    std::uint32_t segmentBase = 0;

    // A record other than data: an extended segment address sets the segment base to the value
    // times 256 (not 16, as Intel HEX has it: the device reads it so), an extended linear
    // address the linear base to the value shifted by 16, and every other type clears both.
    // high and low are the record's first two data bytes.
    void Follow(std::uint8_t type, std::uint8_t high, std::uint8_t low);

    // The device address of a data record's first byte. Bit 31 is always set: the device
    // maps physical and kernel addresses onto the same flash.
    std::uint32_t DataAddress(std::uint16_t loadOffset) const {
        return (loadOffset + linearBase + segmentBase) | 0x80000000u;
    }
};

enum class DataPlace {
    Window,   // wholly inside 0x9D000000 to 0x9D4FFFFF: imaged
    LeftOut,  // at or above 0x9FC00000 (boot flash): neither imaged nor in the range
    Outside,  // anywhere else: the image cannot hold it
};

// count is at most 255 (a record's length byte).
DataPlace PlaceData(std::uint32_t address, std::uint32_t count);

// Start address, length and CRC-16 of the image over its aligned range.
struct ImageChecksumResult {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint16_t crc = 0;
};

class CFlashImage {
public:
    // Allocates the buffer once (on the first Clear), fills it with 0xFF and empties the range.
    void Clear();
    // Copies count bytes for the device address address; the data must lie in the window
    // (PlaceData gave Window). Later bytes overwrite earlier ones.
    void Place(std::uint32_t address, const std::uint8_t* data, std::uint32_t count);
    // The range from the lowest placed address rounded down to a multiple of 4, to the end of
    // the highest placed byte widened as the device widens it (4k+1 -> 4k+2, 4k+2 -> 4k+4,
    // 4k+3 -> 4k+6), and the CRC over it. Nothing placed: 0, 0, 0.
    ImageChecksumResult Checksum() const;

private:
    std::unique_ptr<std::uint8_t[]> m_bytes;
    std::uint32_t m_lowest = 0xFFFFFFFF;
    std::uint32_t m_end = 0;
};
