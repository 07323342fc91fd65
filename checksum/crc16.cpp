#include "checksum/crc16.h"

#include <array>
#include <cstddef>

namespace {

constexpr std::uint16_t kPolynomial = 0x1021;

// Bytes taken per step of the main loop. Sixteen table look-ups that do not depend on one
// another overlap in the processor, so the one serial dependency (the register feeding the
// first two look-ups of the next step) is paid once per 16 bytes instead of once per byte.
constexpr std::size_t kSlice = 16;

using SliceTables = std::array<std::array<std::uint16_t, 256>, kSlice>;

// Table k, entry b: the register after the byte b followed by k zero bytes, from a register of
// 0. The CRC is linear over XOR, so the register after a block of kSlice bytes is the XOR of
// each byte's own contribution (the first two bytes with the old register folded in), and byte
// j of the block still has kSlice - 1 - j bytes to travel: table kSlice - 1 - j.
constexpr SliceTables MakeSliceTables() {
    SliceTables tables{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        auto crc = static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000u) != 0 ? (crc << 1) ^ kPolynomial
                                                                  : crc << 1);
        }
        tables[0][byte] = crc;
    }
    for (std::size_t k = 1; k < kSlice; ++k) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            const std::uint16_t previous = tables[k - 1][byte];
            tables[k][byte] =
                static_cast<std::uint16_t>((previous << 8) ^ tables[0][previous >> 8]);
        }
    }
    return tables;
}

// 8 KiB, built by the compiler: no start-up work and nothing shared that a thread could race on.
constexpr SliceTables kTables = MakeSliceTables();

// Spot checks of the byte table; the tests hold the whole function to the device's nibble-table
// computation over every length and alignment.
static_assert(kTables[0][0x01] == 0x1021 && kTables[0][0x80] == 0x9188);

static_assert(kSlice == 16, "the step in Crc16 names each of the tables");

constexpr std::uint16_t ByteStep(std::uint16_t crc, std::uint8_t byte) {
    return static_cast<std::uint16_t>((crc << 8) ^ kTables[0][(crc >> 8) ^ byte]);
}

}  // namespace

// Bytes are read one at a time (no word loads): no alignment or aliasing assumption about data,
// and the same result on any byte order.
std::uint16_t Crc16(const std::uint8_t* data, std::uint32_t count) {
    std::uint16_t crc = 0;
    std::size_t left = count;
    const std::uint8_t* p = data;
    for (; left >= kSlice; left -= kSlice, p += kSlice) {
        crc = static_cast<std::uint16_t>(
            kTables[15][p[0] ^ (crc >> 8)] ^ kTables[14][p[1] ^ (crc & 0xFFu)] ^ kTables[13][p[2]] ^
            kTables[12][p[3]] ^ kTables[11][p[4]] ^ kTables[10][p[5]] ^ kTables[9][p[6]] ^
            kTables[8][p[7]] ^ kTables[7][p[8]] ^ kTables[6][p[9]] ^ kTables[5][p[10]] ^
            kTables[4][p[11]] ^ kTables[3][p[12]] ^ kTables[2][p[13]] ^ kTables[1][p[14]] ^
            kTables[0][p[15]]);
    }
    for (; left > 0; --left, ++p) {
        crc = ByteStep(crc, *p);
    }
    return crc;
}
