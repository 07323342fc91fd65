#include "firmware/hex_validation.h"

#include <array>
#include <cstdio>

#include "firmware/hex_file.h"

namespace {

// Digit values, or -1 for a character that is not a hexadecimal digit.
constexpr std::array<std::int8_t, 256> kDigitValue = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::int8_t>(i);
    for (int i = 0; i < 6; ++i) {
        table['A' + i] = static_cast<std::int8_t>(10 + i);
        table['a' + i] = static_cast<std::int8_t>(10 + i);
    }
    return table;
}();

}  // namespace

void CHexValidator::AddPiece(const char* piece, int length) {
    for (int i = 0; i < length && !Failed(); ++i) {
        if (piece[i] == '\n') {
            EndLine();
        } else {
            AddCharacter(piece[i]);
        }
    }
}

void CHexValidator::AddCharacter(char c) {
    if (m_characters++ == 0) {
        m_colon = c == ':';
        if (m_colon) return;
    }
    if (!m_colon) return;  // the line is at fault already; EndLine says why
    const int value = kDigitValue[static_cast<unsigned char>(c)];
    if (value < 0) {
        m_nonHex = true;
        return;
    }
    if (m_digits++ % 2 == 0) {
        m_highNibble = value;
        return;
    }
    const auto byte = static_cast<std::uint8_t>((m_highNibble << 4) | value);
    const int index = m_digits / 2 - 1;
    if (index < static_cast<int>(sizeof m_header)) m_header[index] = byte;
    m_sum += byte;
}

void CHexValidator::EndLine() {
    if (m_characters == 0) {
        if (m_endOfFileLine == 0) Fault("blank line before the end-of-file record");
    } else if (m_endOfFileLine != 0) {
        Fault("text after the end-of-file record");
    } else {
        CheckRecord();
    }
    if (Failed()) return;
    ++m_line;
    m_characters = 0;
    m_colon = false;
    m_nonHex = false;
    m_digits = 0;
    m_sum = 0;
}

void CHexValidator::CheckRecord() {
    if (!m_colon) return Fault("missing colon");
    if (m_nonHex) return Fault("not a hexadecimal digit");
    if (m_digits % 2 != 0) return Fault("odd number of hex digits");
    const int bytes = m_digits / 2;
    if (bytes < 5) return Fault("record too short");
    const int count = m_header[0];
    if (count + 5 != bytes) return Fault("length byte does not match the record");
    if (count > CHexFile::kMaxDataBytes) return Fault("more than 121 data bytes");
    if ((m_sum & 0xFF) != 0) return Fault("record checksum mismatch");
    const std::uint8_t type = m_header[3];
    if (type > 0x05) {
        char reason[32];
        std::snprintf(reason, sizeof reason, "unknown record type 0x%02X", type);
        return Fault(reason);
    }
    if ((type == 0x02 || type == 0x04) && count != 2) {
        return Fault("address record without 2 data bytes");
    }
    if (type != 0x00) {
        m_addressing.Follow(type, m_header[4], m_header[5]);
        if (type == 0x01) m_endOfFileLine = m_line;
        return;
    }
    const auto offset = static_cast<std::uint16_t>((m_header[1] << 8) | m_header[2]);
    switch (PlaceData(m_addressing.DataAddress(offset), static_cast<std::uint32_t>(count))) {
        case DataPlace::Window:
            m_dataInWindow = m_dataInWindow || count > 0;
            break;
        case DataPlace::LeftOut:
            break;
        case DataPlace::Outside:
            return Fault("data outside the flash window");
    }
}

void CHexValidator::Finish() {
    if (Failed()) return;
    if (m_characters > 0) {
        EndLine();  // the last line has no line feed
        if (Failed()) return;
    }
    const int lastLine = m_line > 1 ? m_line - 1 : 1;
    if (m_endOfFileLine == 0) return Fault("missing end-of-file record", lastLine);
    if (!m_dataInWindow) return Fault("no data in the flash window", m_endOfFileLine);
}

void CHexValidator::Fault(std::string reason, int line) {
    if (Failed()) return;  // the first fault is the one worth reporting
    m_faultLine = line;
    m_reason = std::move(reason);
}
