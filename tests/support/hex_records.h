#pragma once
// Intel HEX records as bytes (length, offset high, offset low, type, data, checksum): the form
// in which a program request carries them, so that a test can compare what was sent with what
// a file holds. HexText turns them into the text of a firmware file.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/hexgen/hex_builder.h"

using Bytes = std::vector<std::uint8_t>;

inline Bytes HexRecord(std::uint8_t type, std::uint16_t offset, const Bytes& data) {
    Bytes record;
    record.reserve(data.size() + 5);
    record.push_back(static_cast<std::uint8_t>(data.size()));
    record.push_back(static_cast<std::uint8_t>(offset >> 8));
    record.push_back(static_cast<std::uint8_t>(offset & 0xFF));
    record.push_back(type);
    std::uint8_t sum = 0;
    for (const std::uint8_t byte : data) record.push_back(byte);
    for (const std::uint8_t byte : record) sum = static_cast<std::uint8_t>(sum + byte);
    record.push_back(static_cast<std::uint8_t>(-sum));
    return record;
}

inline Bytes DataRecord(std::uint16_t offset, const Bytes& data) {
    return HexRecord(0x00, offset, data);
}
inline Bytes EndRecord() {
    return HexRecord(0x01, 0, Bytes{});
}
inline Bytes SegmentRecord(std::uint16_t value) {
    return HexRecord(
        0x02, 0, Bytes{static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}
inline Bytes LinearRecord(std::uint16_t upper) {
    return HexRecord(
        0x04, 0, Bytes{static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)});
}

// The records as the text of a firmware file, one line each; an empty record is a blank line.
inline std::string HexText(const std::vector<Bytes>& records) {
    std::string text;
    for (const Bytes& record : records) {
        if (!record.empty()) text += FormatBytes(record, /*withChecksum=*/false);
        text += '\n';
    }
    return text;
}
