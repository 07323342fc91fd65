#pragma once
// Whole firmware files made up from a seed: the shape of a real PIC32 build (program flash at
// 0x1D000000, boot flash at 0x1FC00000, 16-byte records) in any size, for tests, benchmarks
// and the demo.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/hexgen/hex_builder.h"

// Deterministic bytes from a seed (xorshift32); the same seed gives the same bytes everywhere.
std::vector<std::uint8_t> PseudoRandomBytes(std::uint32_t seed, std::size_t count);

struct FirmwareShape {
    std::uint32_t address = 0x1D000000;  // first program byte (bit 31 optional)
    std::size_t dataBytes = 64 * 1024;   // program bytes, gaps not counted
    int recordLength = 16;               // data bytes per record, 1 to 255
    std::size_t gapEvery = 0;            // data records between gaps; 0 for none
    std::size_t gapBytes = 256;          // size of each gap
    std::size_t bootBytes = 0;           // data at 0x1FC00000, which the image leaves out
    bool segmentRecords = false;         // extended and start segment records before the data
    bool startRecord = true;             // a start linear address record before the end
    std::uint32_t seed = 1;
    HexStyle style;
};

// One program byte as placed: the device address (bit 31 set) and its value.
struct PlacedBlock {
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;
};

struct SyntheticFirmware {
    std::string text;
    std::size_t lines = 0;
    std::vector<PlacedBlock> program;  // the program data, block by block between gaps
};

SyntheticFirmware MakeFirmware(const FirmwareShape& shape);

// A shape with about `lines` lines in all.
FirmwareShape ShapeForLines(std::size_t lines, int recordLength = 16);

// The demo's sample firmware, written as Zelvor_Ver121_Main.hex beside the programs.
FirmwareShape SampleFirmwareShape();
