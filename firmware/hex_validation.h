#pragma once
// Checks a firmware file piece by piece as CHexFile::Open counts it, and keeps the first
// fault. A valid file is: well-formed records (colon, an even number of hexadecimal digits,
// a length byte that matches, a correct checksum, types 0 to 5, at most 121 data bytes),
// data that the image rules place wholly inside the flash window or at or above 0x9FC00000,
// some data in the window, and an end-of-file record followed by nothing but blank lines.
// Without it a blank or corrupt line would quietly end programming early and a stray record
// would land outside the image.

#include <cstdint>
#include <string>
#include <utility>

#include "firmware/flash_image.h"

class CHexValidator {
public:
    // A piece as read: up to and including a line feed, or the end of the file. Pieces of
    // one long line follow each other.
    void AddPiece(const char* piece, int length);
    // After the last piece.
    void Finish();

    bool Failed() const { return m_faultLine != 0; }
    int FaultLine() const { return m_faultLine; }  // 1-based
    const std::string& Reason() const { return m_reason; }

private:
    void AddCharacter(char c);
    void EndLine();
    void CheckRecord();
    void Fault(std::string reason) { Fault(std::move(reason), m_line); }
    void Fault(std::string reason, int line);

    // The line being read.
    int m_line = 1;
    int m_characters = 0;  // on this line, line feed excluded
    bool m_colon = false;
    bool m_nonHex = false;
    int m_digits = 0;
    int m_highNibble = 0;
    std::uint8_t m_header[6] = {};  // length, offset high, offset low, type, 2 data bytes
    std::uint32_t m_sum = 0;

    // The file so far.
    FlashAddressing m_addressing;
    bool m_dataInWindow = false;
    int m_endOfFileLine = 0;
    int m_faultLine = 0;
    std::string m_reason;
};
