#include "firmware/hex_file.h"

#include <array>
#include <cstdio>

#include "firmware/hex_validation.h"

std::string FirmwareFileName() {
    char name[64];
    std::snprintf(name, sizeof name, kFirmwareFileNamePattern, kFirmwareVersionText);
    return name;
}

CHexFile::CHexFile() {
    m_line[0] = '\0';
}

CHexFile::~CHexFile() = default;

void CHexFile::SetDirectory(std::string directory) {
    m_directory = std::move(directory);
}

bool CHexFile::Open() {
    return OpenPath(m_directory + FirmwareFileName());
}

bool CHexFile::OpenPath(const std::string& path, HexCheck check) {
    m_stream.Close();
    std::string reason;
    if (!m_stream.Open(path, reason)) {
        return Fail(HexOpenError::CannotOpen, std::move(reason));
    }
    // Count and validate in one pass, in the pieces the image builder reads (read limit 255):
    // a valid file has no line longer than one piece, so lines and pieces agree.
    CHexValidator validator;
    std::int32_t pieces = 0;
    for (;;) {
        const int length = m_stream.ReadPiece(m_line, kImageReadLimit);
        if (length == 0) break;
        ++pieces;
        if (check == HexCheck::Validate) {
            validator.AddPiece(m_line, length);
            if (validator.Failed()) break;
        }
    }
    if (m_stream.ReadFailed(reason)) {
        m_stream.Close();
        return Fail(HexOpenError::CannotOpen, std::move(reason));
    }
    if (check == HexCheck::Validate) validator.Finish();
    if (validator.Failed()) {
        m_stream.Close();
        return Fail(HexOpenError::Invalid,
                    "line " + std::to_string(validator.FaultLine()) + ": " + validator.Reason());
    }
    m_lineTotal.store(pieces, std::memory_order_relaxed);
    m_openError = HexOpenError::None;
    m_faultText.clear();
    return true;
}

bool CHexFile::Fail(HexOpenError error, std::string text) {
    m_openError = error;
    m_faultText = std::move(text);
    return false;
}

bool CHexFile::Restart() {
    if (!m_stream.IsOpen()) return false;
    m_stream.Rewind();
    m_recordsRead.store(0, std::memory_order_relaxed);
    return true;
}

std::uint16_t CHexFile::NextRecord(std::uint8_t* destination, int readLimit) {
    if (m_stream.AtEnd()) return 0;
    if (readLimit > kLineBufferSize) readLimit = kLineBufferSize;
    if (m_stream.ReadPiece(m_line, readLimit) == 0) return 0;
    // Anything but a record line (a blank line, the rest of an over-long line) ends the
    // caller's reading.
    if (m_line[0] != ':') return 0;
    const std::uint16_t count = HexToBytes(m_line + 1, destination);
    // Only this object's reader thread writes the counter; the window thread only reads it.
    m_recordsRead.store(m_recordsRead.load(std::memory_order_relaxed) + 1,
                        std::memory_order_relaxed);
    return count;
}

namespace {

// Digit values; a character that is not a hexadecimal digit reads as 0.
constexpr std::array<std::uint8_t, 256> kNibble = [] {
    std::array<std::uint8_t, 256> table{};
    for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::uint8_t>(i);
    for (int i = 0; i < 6; ++i) {
        table['A' + i] = static_cast<std::uint8_t>(10 + i);
        table['a' + i] = static_cast<std::uint8_t>(10 + i);
    }
    return table;
}();

}  // namespace

std::uint16_t CHexFile::HexToBytes(const char* text, std::uint8_t* destination) {
    std::uint16_t count = 0;
    // A pair is converted only when both characters are present: after an even number of
    // digits the line feed pairs with the terminator and is dropped.
    // (The count is 16-bit; a text of more than 131,070 characters is cut there, which no
    // line buffer reaches.)
    while (count < 0xFFFF && text[0] != '\0' && text[1] != '\0') {
        destination[count++] =
            static_cast<std::uint8_t>((kNibble[static_cast<unsigned char>(text[0])] << 4) |
                                      kNibble[static_cast<unsigned char>(text[1])]);
        text += 2;
    }
    return count;
}
