#pragma once
// Frames a message the way the device and the link both must: SOH, the message and its CRC
// (low byte first) with a DLE before every SOH, EOT or DLE byte, then EOT. Written apart from
// the link's encoder so that the tests compare against a second, plain reading of the format.

#include <cstdint>
#include <vector>

#include "checksum/crc16.h"

inline std::vector<std::uint8_t> BuildFrame(const std::vector<std::uint8_t>& message) {
    std::vector<std::uint8_t> withCrc = message;
    const std::uint16_t crc = Crc16(message.data(), static_cast<std::uint32_t>(message.size()));
    withCrc.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    withCrc.push_back(static_cast<std::uint8_t>(crc >> 8));
    std::vector<std::uint8_t> frame = {0x01};
    for (std::uint8_t byte : withCrc) {
        if (byte == 0x01 || byte == 0x04 || byte == 0x10) frame.push_back(0x10);
        frame.push_back(byte);
    }
    frame.push_back(0x04);
    return frame;
}
