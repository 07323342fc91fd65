#pragma once
// Valid firmware files of random shape for the soak, each with the program data laid out where
// the device must hold it, by the soak itself (not by CHexFile): 200 B to 40 KiB of program
// data in one to six blocks anywhere in the program flash, record lengths 1 to 121, gaps, 64 KiB
// pages crossed, bit 31 set or not, boot-flash data, segment and start records, LF or CR LF,
// upper or lower case, blank lines after the end.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

struct SoakBlock {
    std::uint32_t address;  // device address (bit 31 set) of the first byte
    std::vector<std::uint8_t> bytes;
};

struct SoakFirmware {
    std::string text;
    std::vector<SoakBlock> program;  // every byte that must land in the program flash
    std::size_t programBytes = 0;
    std::size_t bootBytes = 0;  // data at or above 0x9FC00000, which the device drops
    std::size_t lines = 0;      // up to and including the end-of-file record
    std::string shape;          // one line for the verbose replay
};

SoakFirmware DrawFirmware(std::mt19937& random);

// The device's whole program flash window (0x9D000000, 5 MiB) after an erase and the firmware.
std::vector<std::uint8_t> ExpectedFlash(const SoakFirmware& firmware);
