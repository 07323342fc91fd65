/*
 * Builds Intel HEX text in memory and can write it to a file. The typed record methods pack their
 * values high byte first and go through Record, which notes the current upper address half, has
 * FormatRecord add length and checksum, and appends the result with Line. Block relies on that
 * note to decide when a new address record is due. Line and Raw bypass it, so an address record
 * added through them is not noticed.
 */
#include "tools/hexgen/hex_builder.h"

#include <algorithm>
#include <cstdio>

namespace {

void AppendHexByte(std::string& out, std::uint8_t byte, bool lowerCase) {
    const char* digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

}  // namespace

std::string FormatBytes(std::span<const std::uint8_t> bytes, bool withChecksum, bool lowerCase) {
    std::string line;
    line.reserve(1 + 2 * (bytes.size() + 1));
    line += ':';
    unsigned sum = 0;
    for (const std::uint8_t byte : bytes) {
        AppendHexByte(line, byte, lowerCase);
        sum += byte;
    }
    if (withChecksum) {
        // The checksum brings the sum of all bytes to 0 modulo 256: for 02 00 00 04 1D 00 the sum
        // is 0x23 and the checksum DD.
        AppendHexByte(line, static_cast<std::uint8_t>(-sum & 0xFF), lowerCase);
    }
    return line;
}

std::string FormatRecord(std::uint8_t type, std::uint16_t offset,
                         std::span<const std::uint8_t> data, bool lowerCase) {
    std::uint8_t bytes[4 + 255];
    // The length field is one byte, so data past 255 bytes is left out of the record.
    const std::size_t count = std::min<std::size_t>(data.size(), 255);
    bytes[0] = static_cast<std::uint8_t>(count);
    bytes[1] = static_cast<std::uint8_t>(offset >> 8);
    bytes[2] = static_cast<std::uint8_t>(offset & 0xFF);
    bytes[3] = type;
    std::copy_n(data.begin(), count, bytes + 4);
    return FormatBytes({bytes, 4 + count}, true, lowerCase);
}

CHexBuilder& CHexBuilder::Record(std::uint8_t type, std::uint16_t offset,
                                 std::span<const std::uint8_t> data) {
    // A type 0x04 record with fewer than two data bytes falls to the branch below and clears the
    // base. Data records leave it alone.
    if (type == 0x04 && data.size() >= 2) {
        m_haveLinear = true;
        m_linear = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
    } else if (type != 0x00) {
        m_haveLinear = false;  // every other type clears the linear base
    }
    return Line(FormatRecord(type, offset, data, m_style.lowerCase));
}

CHexBuilder& CHexBuilder::EndOfFile() {
    return Record(0x01, 0, {});
}

CHexBuilder& CHexBuilder::SegmentAddress(std::uint16_t value) {
    const std::uint8_t data[] = {static_cast<std::uint8_t>(value >> 8),
                                 static_cast<std::uint8_t>(value & 0xFF)};
    return Record(0x02, 0, data);
}

CHexBuilder& CHexBuilder::StartSegment(std::uint16_t cs, std::uint16_t ip) {
    const std::uint8_t data[] = {
        static_cast<std::uint8_t>(cs >> 8), static_cast<std::uint8_t>(cs & 0xFF),
        static_cast<std::uint8_t>(ip >> 8), static_cast<std::uint8_t>(ip & 0xFF)};
    return Record(0x03, 0, data);
}

CHexBuilder& CHexBuilder::LinearAddress(std::uint16_t upper) {
    const std::uint8_t data[] = {static_cast<std::uint8_t>(upper >> 8),
                                 static_cast<std::uint8_t>(upper & 0xFF)};
    return Record(0x04, 0, data);
}

CHexBuilder& CHexBuilder::StartLinear(std::uint32_t address) {
    const std::uint8_t data[] = {
        static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
        static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
    return Record(0x05, 0, data);
}

CHexBuilder& CHexBuilder::Block(std::uint32_t address, std::span<const std::uint8_t> bytes,
                                int recordLength) {
    // A length of 0 or less becomes 1; with 0 the loop below would never advance.
    const std::size_t length = static_cast<std::size_t>(std::clamp(recordLength, 1, 255));
    std::size_t done = 0;
    // Empty input writes nothing, not even an address record.
    while (done < bytes.size()) {
        const auto upper = static_cast<std::uint16_t>(address >> 16);
        if (!m_haveLinear || m_linear != upper) {
            LinearAddress(upper);
        }
        const auto offset = static_cast<std::uint16_t>(address & 0xFFFF);
        // Bytes left before the 64 KiB boundary. From 0x1FFF8, 16 bytes become 8 at offset FFF8,
        // then an address record for 0x0002 and 8 at offset 0000.
        const std::size_t room = 0x10000u - offset;
        const std::size_t count = std::min({length, room, bytes.size() - done});
        Data(offset, bytes.subspan(done, count));
        done += count;
        address += static_cast<std::uint32_t>(count);
    }
    return *this;
}

CHexBuilder& CHexBuilder::Line(std::string_view text) {
    m_text += text;
    m_text += m_style.crlf ? "\r\n" : "\n";
    ++m_lines;
    return *this;
}

// Does not count towards LineCount, even if the text holds line ends.
CHexBuilder& CHexBuilder::Raw(std::string_view text) {
    m_text += text;
    return *this;
}

bool CHexBuilder::WriteFile(const std::string& path) const {
    return WriteTextFile(path, m_text);
}

bool WriteTextFile(const std::string& path, std::string_view text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose comes first so that the file is closed after a short write too; it also reports
    // buffered data that could not be written.
    return std::fclose(file) == 0 && written;
}
