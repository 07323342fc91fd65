#include "link/crc16.h"

namespace {

// Entry i is nibble i, placed in the top four bits, shifted four times through 0x1021. A nibble
// table (32 bytes) rather than a byte table: the device's bootloader uses the same one.
constexpr std::uint16_t kNibbleTable[16] = {
    0x0000, 0x1021, 0x2042, 0x3063, 0x4084, 0x50A5, 0x60C6, 0x70E7,
    0x8108, 0x9129, 0xA14A, 0xB16B, 0xC18C, 0xD1AD, 0xE1CE, 0xF1EF,
};

constexpr std::uint16_t Step(std::uint16_t crc, unsigned nibble) {
    const unsigned index = ((crc >> 12) ^ nibble) & 0x0Fu;
    return static_cast<std::uint16_t>(kNibbleTable[index] ^ (crc << 4));
}

}  // namespace

std::uint16_t Crc16(const std::uint8_t* data, std::uint32_t count) {
    std::uint16_t crc = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        crc = Step(crc, data[i] >> 4);
        crc = Step(crc, data[i] & 0x0Fu);
    }
    return crc;
}
