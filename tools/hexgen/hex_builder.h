#pragma once
// Builds Intel HEX text line by line: for test fixtures, benchmarks and the demo's sample
// firmware. Every record gets a correct checksum unless a test asks for a broken line, which
// it writes with FormatBytes or Line.
//
//   const std::string text = CHexBuilder()
//       .LinearAddress(0x1D00)
//       .Data(0x0000, {0x01, 0x02, 0x03})
//       .Line("")                       // a blank line
//       .EndOfFile()
//       .Text();

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

struct HexStyle {
    bool crlf = false;       // CR LF line ends instead of LF
    bool lowerCase = false;  // hexadecimal digits in lower case
};

// ":" and the bytes as hexadecimal digits, followed by the Intel HEX checksum of the bytes
// when withChecksum is set. Gives lines of any shape: a length byte that does not match, an
// unknown type, a checksum of the test's choice.
std::string FormatBytes(std::span<const std::uint8_t> bytes, bool withChecksum = true,
                        bool lowerCase = false);

// One well-formed record line without its line end, e.g. ":00000001FF".
std::string FormatRecord(std::uint8_t type, std::uint16_t offset,
                         std::span<const std::uint8_t> data, bool lowerCase = false);

class CHexBuilder {
public:
    explicit CHexBuilder(HexStyle style = {}) : m_style(style) {}

    CHexBuilder& Record(std::uint8_t type, std::uint16_t offset,
                        std::span<const std::uint8_t> data);
    CHexBuilder& Data(std::uint16_t offset, std::span<const std::uint8_t> data) {
        return Record(0x00, offset, data);
    }
    CHexBuilder& Data(std::uint16_t offset, std::initializer_list<std::uint8_t> data) {
        return Record(0x00, offset, {data.begin(), data.size()});
    }
    CHexBuilder& EndOfFile();                                       // :00000001FF
    CHexBuilder& SegmentAddress(std::uint16_t value);               // type 0x02
    CHexBuilder& StartSegment(std::uint16_t cs, std::uint16_t ip);  // type 0x03
    CHexBuilder& LinearAddress(std::uint16_t upper);                // type 0x04
    CHexBuilder& StartLinear(std::uint32_t address);                // type 0x05

    // Lays bytes out from a 32-bit address in data records of recordLength bytes (1 to 255),
    // with an extended linear address record first and wherever the upper 16 bits change.
    // A record never crosses a 64 KiB boundary.
    CHexBuilder& Block(std::uint32_t address, std::span<const std::uint8_t> bytes,
                       int recordLength = 16);

    // A line as given, followed by the line end (an empty text makes a blank line).
    CHexBuilder& Line(std::string_view text);
    // Text as given, with no line end (e.g. a last line without a line break).
    CHexBuilder& Raw(std::string_view text);

    const std::string& Text() const { return m_text; }
    std::size_t LineCount() const { return m_lines; }
    // Writes the text to path in binary; false when that fails.
    bool WriteFile(const std::string& path) const;

private:
    HexStyle m_style;
    std::string m_text;
    std::size_t m_lines = 0;
    bool m_haveLinear = false;  // Block adds an address record only when it must
    std::uint16_t m_linear = 0;
};

// Writes text to path in binary (so CR LF stays as given); false when that fails.
bool WriteTextFile(const std::string& path, std::string_view text);
