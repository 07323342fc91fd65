#pragma once
// An Intel HEX record as bytes: length n, load offset high and low, type, n data bytes,
// checksum. The types, and what a record of each type means to the flash image.

#include <cstdint>

enum class RecordType : std::uint8_t {
    Data = 0x00,
    EndOfFile = 0x01,
    ExtendedSegmentAddress = 0x02,  // the device reads it as value << 8, not Intel's << 4
    StartSegmentAddress = 0x03,
    ExtendedLinearAddress = 0x04,
    StartLinearAddress = 0x05,
};

inline constexpr std::uint8_t kLastRecordType = 0x05;

// Offsets of a record's fields.
inline constexpr int kRecordLength = 0;
inline constexpr int kRecordOffsetHigh = 1;
inline constexpr int kRecordOffsetLow = 2;
inline constexpr int kRecordType = 3;
inline constexpr int kRecordData = 4;
inline constexpr int kRecordOverhead = 5;  // bytes besides the data
