#pragma once
// CRC-16/XMODEM (polynomial 0x1021, initial value 0, not reflected, no final XOR): the checksum
// of every protocol frame and of the flash image that verification compares.

#include <cstdint>

// Reentrant; no state. Crc16(nullptr, 0) is 0.
std::uint16_t Crc16(const std::uint8_t* data, std::uint32_t count);
