#pragma once
// Hand-built requests and a plain answer reader for talking to the simulated device without
// the link: the tests frame and unframe bytes themselves, so a fault in the host's codec or in
// the device's cannot hide behind the other.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "checksum/crc16.h"
#include "hid/hid_channel.h"
#include "tests/support/hex_records.h"

// SOH, message + CRC-16 (low byte first) with a DLE before every 01, 04 and 10, EOT.
inline Bytes Frame(const Bytes& message) {
    Bytes withCrc = message;
    const std::uint16_t crc = Crc16(message.data(), static_cast<std::uint32_t>(message.size()));
    withCrc.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    withCrc.push_back(static_cast<std::uint8_t>(crc >> 8));
    Bytes frame{0x01};
    for (const std::uint8_t byte : withCrc) {
        if (byte == 0x01 || byte == 0x04 || byte == 0x10) {
            frame.push_back(0x10);
        }
        frame.push_back(byte);
    }
    frame.push_back(0x04);
    return frame;
}

// The message of a program request carrying the records back to back.
inline Bytes ProgramMessage(std::initializer_list<Bytes> records) {
    Bytes message{0x03};
    for (const Bytes& record : records) {
        message.insert(message.end(), record.begin(), record.end());
    }
    return message;
}

inline Bytes CrcMessage(std::uint32_t start, std::uint32_t length) {
    Bytes message{0x04};
    for (const std::uint32_t value : {start, length}) {
        for (int i = 0; i < 4; ++i) {
            message.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    message.push_back(0);  // the CRC the host expects: the device does not use it
    message.push_back(0);
    return message;
}

// Unframes answers from input reports: bytes between SOH and EOT, unescaped.
struct AnswerReader {
    struct Answer {
        Bytes message;  // command and payload, CRC removed
        bool crcGood;
    };

    // Feeds one report's data; true once a frame has ended.
    bool Feed(const std::uint8_t* data, int count) {
        for (int i = 0; i < count; ++i) {
            const std::uint8_t byte = data[i];
            if (escape) {
                escape = false;
                current.push_back(byte);
            } else if (byte == 0x01) {
                current.clear();
                inFrame = true;
            } else if (!inFrame) {
            } else if (byte == 0x10) {
                escape = true;
            } else if (byte == 0x04) {
                inFrame = false;
                return true;
            } else {
                current.push_back(byte);
            }
        }
        return false;
    }

    // Reads reports until an answer frame ends, or until reads have delivered nothing for
    // longer than any answer of the device takes (an erase takes 400 ms).
    std::optional<Answer> Read(CHidChannel& channel, int maxEmptyReads = 20) {
        for (int empty = 0; empty < maxEmptyReads;) {
            std::uint8_t report[64];
            if (channel.ReadReport(report, 64) != 64) {
                ++empty;
                continue;
            }
            if (Feed(report, 64)) {
                if (current.size() < 3) {
                    return Answer{current, false};
                }
                const auto bodyLength = static_cast<std::uint32_t>(current.size() - 2);
                const bool good = Crc16(current.data(), bodyLength) ==
                                  (current[bodyLength] | current[bodyLength + 1] << 8);
                return Answer{Bytes(current.begin(), current.begin() + bodyLength), good};
            }
        }
        return std::nullopt;
    }

    Bytes current;
    bool inFrame = false;
    bool escape = false;
};
