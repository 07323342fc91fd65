#pragma once
// The device's program flash as the firmware file describes it: where each data record lands,
// and the image of the window 0x9D000000-0x9D4FFFFF whose aligned range and CRC verification
// compares with the device's own.

#include <cstdint>
#include <cstring>
#include <memory>

#include "firmware/large_buffer.h"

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
inline DataPlace PlaceData(std::uint32_t address, std::uint32_t count) {
    if (address >= kBootFlashFrom) {
        return DataPlace::LeftOut;
    }
    // address < 0x9FC00000 and count <= 255, so the sum cannot wrap.
    if (address < kFlashWindowBase || address + count > kFlashWindowBase + kFlashWindowSize) {
        return DataPlace::Outside;
    }
    return DataPlace::Window;
}

// Where one hex record (its bytes: length, offset, type, data) puts its data: an address record
// (or any other type but data) only moves the bases; a data record lands at its address, in
// the window, left out, or outside. The one routine that the validation, the image and the
// search for an overlap's earlier line all place records with.
struct RecordPlacement {
    bool data = false;          // a data record; else the bases were followed
    std::uint32_t address = 0;  // the device address of its first data byte
    std::uint32_t count = 0;    // its data bytes
    DataPlace place = DataPlace::LeftOut;
};
// record holds at least its 4 header bytes and the data bytes its length byte claims; an
// address record with fewer than 2 data bytes sets its base from zeros.
RecordPlacement PlaceRecord(FlashAddressing& addressing, const std::uint8_t* record);

// Start address, length and CRC-16 of the image over its aligned range.
struct ImageChecksumResult {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint16_t crc = 0;
};

class CFlashImage {
public:
    // Empties the image: every byte reads 0xFF again and the range is empty. The buffer is
    // allocated once, on the first Clear, and filled with 0xFF a 4 KiB chunk at a time as data
    // or the range first reaches each chunk, so a small firmware touches little of 5 MiB.
    void Clear();
    // Gives the buffer back; the next Clear allocates it again.
    void Release() {
        m_bytes.Release();
        m_prepared.reset();
    }
    // Copies count bytes for the device address address; the data must lie in the window
    // (PlaceData gave Window). Later bytes overwrite earlier ones.
    void Place(std::uint32_t address, const std::uint8_t* data, std::uint32_t count) {
        m_end = address + count > m_end ? address + count : m_end;
        m_lowest = address < m_lowest ? address : m_lowest;
        const std::uint32_t index = address - kFlashWindowBase;
        Prepare(index, index + count);
        // Word by word: a record is a few dozen bytes, for which the compiler's inline copy of
        // unknown length ("rep movs") costs more than the copy itself.
        std::uint8_t* into = m_bytes.Data() + index;
        for (; count >= 8; count -= 8, into += 8, data += 8) std::memcpy(into, data, 8);
        for (; count > 0; --count) *into++ = *data++;
    }
    // The range from the lowest placed address rounded down to a multiple of 4, to the end of
    // the highest placed byte widened as the device widens it (4k+1 -> 4k+2, 4k+2 -> 4k+4,
    // 4k+3 -> 4k+6), and the CRC over it. Nothing placed: 0, 0, 0.
    ImageChecksumResult Checksum() const;

private:
    static constexpr std::uint32_t kChunkBytes = 4096;
    // The odd end rule can carry the range up to three bytes past the window; they read 0xFF.
    static constexpr std::uint32_t kSlackBytes = 4;
    static constexpr std::uint32_t kChunks =
        (kFlashWindowSize + kSlackBytes + kChunkBytes - 1) / kChunkBytes;

    // Fills the chunks of image indices [first, end) that hold no 0xFF yet.
    void Prepare(std::uint32_t first, std::uint32_t end) const;

    // mutable: Checksum prepares the chunks of the gaps in the range it reads.
    CLargeBuffer m_bytes;
    mutable std::unique_ptr<bool[]> m_prepared;  // per chunk
    std::uint32_t m_lowest = 0xFFFFFFFF;
    std::uint32_t m_end = 0;
};
