#include "firmware/hex_file.h"

#include <cstdio>
#include <cstring>

#include "firmware/hex_digits.h"
#include "firmware/hex_record.h"
#include "firmware/hex_validation.h"

namespace {

// A Windows text stream reads CR LF as one LF; the firmware is read the same way everywhere,
// so that its pieces and line count are the same on every system. A lone CR stays.
std::size_t TakeCrLfAsLf(char* text, std::size_t size) {
    const void* first = std::memchr(text, '\r', size);
    if (first == nullptr) return size;
    std::size_t out = static_cast<std::size_t>(static_cast<const char*>(first) - text);
    for (std::size_t in = out; in < size; ++in) {
        if (text[in] == '\r' && in + 1 < size && text[in + 1] == '\n') continue;
        text[out++] = text[in];
    }
    return out;
}

// Lines counted as the reader with read limit 255 meets them: a piece ends after a line feed,
// at the end of the text, or after 254 characters.
std::int32_t CountPieces(const char* text, std::size_t size) {
    constexpr std::size_t kPiece = CHexFile::kImageReadLimit - 1;
    std::size_t pieces = 0;
    for (std::size_t at = 0; at < size;) {
        const void* feed = std::memchr(text + at, '\n', size - at);
        const std::size_t length = feed != nullptr
                                       ? static_cast<std::size_t>(static_cast<const char*>(feed) -
                                                                  (text + at)) + 1
                                       : size - at;
        pieces += (length + kPiece - 1) / kPiece;
        at += length;
    }
    // At most one piece per byte, and a file is at most 256 MiB.
    return static_cast<std::int32_t>(pieces);
}

}  // namespace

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
    if (m_directory.empty()) {
        m_text.Release();
        m_path = FirmwareFileName();
        return Fail(HexOpenError::CannotOpen, "the folder of this program cannot be found");
    }
    return OpenPath(m_directory + FirmwareFileName());
}

bool CHexFile::OpenPath(const std::string& path, HexCheck check) {
    m_path = path;
    std::string reason;
    if (!m_text.Load(path, reason)) {
        return Fail(HexOpenError::CannotOpen, std::move(reason));
    }
    return Take(check);
}

bool CHexFile::OpenText(std::string_view text, HexCheck check) {
    m_path.clear();
    m_text.Assign(text.data(), text.size());
    return Take(check);
}

bool CHexFile::Take(HexCheck check) {
    m_text.Shorten(TakeCrLfAsLf(m_text.Data(), m_text.Size()));
    m_checksumKnown = false;
    std::int32_t lineTotal = 0;
    m_recordLines = 0;
    if (check == HexCheck::Validate) {
        HexFault fault;
        HexScan scan;
        if (!ValidateFirmware({m_text.Data(), m_text.Size()}, m_image, scan, fault)) {
            m_text.Release();
            return Fail(HexOpenError::Invalid,
                        "line " + std::to_string(fault.line) + ": " + fault.reason);
        }
        lineTotal = scan.lineTotal;
        m_recordLines = scan.recordLines;
        m_checksum = m_image.Checksum();
        m_checksumKnown = true;
    } else {
        lineTotal = CountPieces(m_text.Data(), m_text.Size());
    }
    m_lineTotal.store(lineTotal, std::memory_order_relaxed);
    m_position = m_text.Size();  // as a count that read the file to its end leaves it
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
    if (!IsOpen()) return false;
    m_position = 0;
    m_recordsRead.store(0, std::memory_order_relaxed);
    return true;
}

std::size_t CHexFile::PieceAt(std::size_t position, int readLimit) const {
    if (readLimit > kLineBufferSize) readLimit = kLineBufferSize;
    if (readLimit < 2 || position >= m_text.Size()) return 0;
    const std::size_t left = m_text.Size() - position;
    const std::size_t most = std::min(left, static_cast<std::size_t>(readLimit - 1));
    const char* begin = m_text.Data() + position;
    const void* feed = std::memchr(begin, '\n', most);
    return feed != nullptr
               ? static_cast<std::size_t>(static_cast<const char*>(feed) - begin) + 1
               : most;
}

std::uint16_t CHexFile::NextRecord(std::uint8_t* destination, int readLimit) {
    if (!IsOpen()) return 0;
    const std::size_t length = PieceAt(m_position, readLimit);
    if (length == 0) return 0;
    const char* piece = m_text.Data() + m_position;
    m_position += length;
    // Anything but a record line (a blank line, the rest of an over-long line) ends the
    // caller's reading.
    if (piece[0] != ':') return 0;
    std::memcpy(m_line, piece, length);
    m_line[length] = '\0';
    const std::uint16_t count = HexToBytes(m_line + 1, destination);
    // Only one thread reads records at a time; the window thread only reads the counter.
    m_recordsRead.store(m_recordsRead.load(std::memory_order_relaxed) + 1,
                        std::memory_order_relaxed);
    return count;
}

std::uint16_t CHexFile::HexToBytes(const char* text, std::uint8_t* destination) {
    std::uint16_t count = 0;
    // A pair is converted only when both characters are present: after an even number of
    // digits the line feed pairs with the terminator and is dropped. (The count is 16-bit; no
    // piece reaches 131,070 characters.)
    while (count < 0xFFFF && text[0] != '\0' && text[1] != '\0') {
        const int high = kHexDigitValue[static_cast<unsigned char>(text[0])];
        const int low = kHexDigitValue[static_cast<unsigned char>(text[1])];
        destination[count++] =
            static_cast<std::uint8_t>(((high < 0 ? 0 : high) << 4) | (low < 0 ? 0 : low));
        text += 2;
    }
    return count;
}

void CHexFile::ImageChecksum(std::uint32_t& start, std::uint32_t& length, std::uint16_t& crc) {
    ImageChecksumResult result;
    if (IsOpen()) {
        if (!m_checksumKnown) {
            m_checksum = ChecksumFromRecords();
            m_checksumKnown = true;
        }
        result = m_checksum;
    }
    start = result.start;
    length = result.length;
    crc = result.crc;
}

ImageChecksumResult CHexFile::ChecksumFromRecords() {
    m_image.Clear();
    FlashAddressing addressing;
    // Room for the largest record a 255 read limit yields (126 bytes) and for the data bytes the
    // largest length byte claims (4 + 255), whatever the line really held.
    std::uint8_t record[kRecordData + 256] = {};
    char line[kImageReadLimit + 1];
    // The first piece that is no record ends the image, as it ends the programming.
    for (std::size_t position = 0;;) {
        const std::size_t length = PieceAt(position, kImageReadLimit);
        if (length == 0 || m_text.Data()[position] != ':') break;
        std::memcpy(line, m_text.Data() + position, length);
        line[length] = '\0';
        position += length;
        HexToBytes(line + 1, record);
        const std::uint8_t count = record[kRecordLength];
        const std::uint8_t type = record[kRecordType];
        if (static_cast<RecordType>(type) != RecordType::Data) {
            addressing.Follow(type, record[kRecordData], record[kRecordData + 1]);
            continue;
        }
        const auto offset =
            static_cast<std::uint16_t>((record[kRecordOffsetHigh] << 8) | record[kRecordOffsetLow]);
        const std::uint32_t address = addressing.DataAddress(offset);
        if (PlaceData(address, count) == DataPlace::Window) {
            m_image.Place(address, record + kRecordData, count);
        }
    }
    return m_image.Checksum();
}
