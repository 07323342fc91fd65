#pragma once
// The CRC-16/XMODEM as the device's bootloader computes it: a nibble at a time from a 16-entry
// table, two steps per byte. Slow and plainly right; Crc16 must give exactly its result for
// every input. Tests only.

#include <cstddef>
#include <cstdint>

// Entry i is nibble i, placed in the top four bits, shifted four times through 0x1021.
inline constexpr std::uint16_t kReferenceNibbleTable[16] = {
    0x0000, 0x1021, 0x2042, 0x3063, 0x4084, 0x50A5, 0x60C6, 0x70E7,
    0x8108, 0x9129, 0xA14A, 0xB16B, 0xC18C, 0xD1AD, 0xE1CE, 0xF1EF,
};

constexpr std::uint16_t ReferenceCrc16Step(std::uint16_t crc, unsigned nibble) {
    const unsigned index = ((crc >> 12) ^ nibble) & 0x0Fu;
    return static_cast<std::uint16_t>(kReferenceNibbleTable[index] ^ (crc << 4));
}

constexpr std::uint16_t ReferenceCrc16(const std::uint8_t* data, std::size_t count) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < count; ++i) {
        crc = ReferenceCrc16Step(crc, data[i] >> 4);
        crc = ReferenceCrc16Step(crc, data[i] & 0x0Fu);
    }
    return crc;
}
