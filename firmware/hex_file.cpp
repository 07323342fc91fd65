#include "firmware/hex_file.h"

#include <cstdio>
#include <cstring>

#include "firmware/absolute_path.h"
#include "firmware/hex_digits.h"
#include "firmware/hex_record.h"
#include "firmware/hex_validation.h"
#include "zelvor_version.h"

#include <algorithm>
#include <memory>

namespace {

// Lines counted as the reader with read limit 255 meets them: a piece ends after a line feed,
// at the end of the text, or after 254 characters.
std::int32_t CountPieces(const char* text, std::size_t size) {
    constexpr std::size_t kPiece = CHexFile::kImageReadLimit - 1;
    std::size_t pieces = 0;
    for (std::size_t at = 0; at < size;) {
        const void* feed = std::memchr(text + at, '\n', size - at);
        const std::size_t length =
            feed != nullptr
                ? static_cast<std::size_t>(static_cast<const char*>(feed) - (text + at)) + 1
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
    std::snprintf(name, sizeof name, kFirmwareFileNamePattern, kZelvorVersionDigits);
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
        Release();
        m_path = FirmwareFileName();
        return Fail(HexOpenError::CannotOpen, "the folder of this program cannot be found");
    }
    return OpenPath(m_directory + FirmwareFileName());
}

void CHexFile::Release() {
    m_open = false;
    m_reader.Close();
    m_snapshot.reset();
    m_text.Release();
    m_image.Release();
    m_checksumKnown = false;
}

bool CHexFile::OpenPath(const std::string& path, HexCheck check) {
    Release();
    // Named absolute wherever it is shown: a relative name says nothing once the working
    // folder is forgotten.
    m_path = AbsolutePath(path);
    std::string reason;
    if (!m_reader.Open(path, reason)) {
        return Fail(HexOpenError::CannotOpen, std::move(reason));
    }
    if (check == HexCheck::CountOnly) {
        if (!m_text.Load(m_reader, reason)) {
            Release();
            return Fail(HexOpenError::CannotOpen, std::move(reason));
        }
        Opened(CountPieces(m_text.Data(), m_text.Size()));
        return true;
    }
    // Read once, in pieces, each checked as it comes: the file's text is never held whole.
    auto snapshot = std::make_unique<FirmwareSnapshot>();
    snapshot->path = m_path;
    snapshot->recordsKept = check == HexCheck::Validate;
    if (snapshot->recordsKept) snapshot->records.Reset(m_reader.SizeAtOpen() / 2 + 16);
    CHexValidator validator(m_image, snapshot->recordsKept ? &snapshot->records : nullptr);
    constexpr std::size_t kPieceBytes = std::size_t{256} << 10;
    const auto piece = std::make_unique_for_overwrite<char[]>(kPieceBytes);
    for (;;) {
        const long got = m_reader.Read(piece.get(), kPieceBytes, reason);
        if (got < 0) {
            Release();
            return Fail(HexOpenError::CannotOpen, std::move(reason));
        }
        snapshot->sizeBytes += static_cast<std::uint64_t>(got);
        if (got == 0 || !validator.Feed(piece.get(), static_cast<std::size_t>(got))) break;
    }
    HexScan scan;
    HexFault fault;
    if (!validator.Finish(scan, fault)) {
        if (fault.overlap) {
            // Which earlier line set that byte: the refused file is read once more to say.
            m_reader.Rewind();
            if (m_text.Load(m_reader, reason)) {
                fault.reason = OverlapFaultReason({m_text.Data(), m_text.Size()}, fault);
            }
        }
        Release();
        return Fail(HexOpenError::Invalid,
                    "line " + std::to_string(fault.line) + ": " + fault.reason);
    }
    TakeScan(scan, std::move(snapshot));
    return true;
}

bool CHexFile::OpenText(std::string_view text, HexCheck check) {
    Release();
    m_path.clear();
    if (check == HexCheck::CountOnly) {
        m_text.Assign(text.data(), text.size());
        Opened(CountPieces(m_text.Data(), m_text.Size()));
        return true;
    }
    auto snapshot = std::make_unique<FirmwareSnapshot>();
    snapshot->sizeBytes = text.size();
    snapshot->recordsKept = check == HexCheck::Validate;
    if (snapshot->recordsKept) snapshot->records.Reset(text.size() / 2 + 16);
    CHexValidator validator(m_image, snapshot->recordsKept ? &snapshot->records : nullptr);
    validator.Feed(text.data(), text.size());
    HexScan scan;
    HexFault fault;
    if (!validator.Finish(scan, fault)) {
        if (fault.overlap) {
            m_text.Assign(text.data(), text.size());
            fault.reason = OverlapFaultReason({m_text.Data(), m_text.Size()}, fault);
        }
        Release();
        return Fail(HexOpenError::Invalid,
                    "line " + std::to_string(fault.line) + ": " + fault.reason);
    }
    TakeScan(scan, std::move(snapshot));
    return true;
}

void CHexFile::TakeScan(const HexScan& scan, std::unique_ptr<FirmwareSnapshot> snapshot) {
    snapshot->lineTotal = scan.lineTotal;
    snapshot->recordLines = scan.recordLines;
    snapshot->checksum = m_image.Checksum();
    m_image.Release();  // the checksum is all that the image was for
    m_snapshot = std::move(snapshot);
    Opened(scan.lineTotal);
}

bool CHexFile::Use(FirmwareSnapshotPtr snapshot) {
    Release();
    if (!snapshot || !snapshot->recordsKept) {
        return Fail(HexOpenError::CannotOpen, "no firmware was loaded");
    }
    m_path = snapshot->path;
    const std::int32_t lineTotal = snapshot->lineTotal;
    m_snapshot = std::move(snapshot);
    Opened(lineTotal);
    return true;
}

void CHexFile::Opened(std::int32_t lineTotal) {
    m_open = true;
    m_lineTotal.store(lineTotal, std::memory_order_relaxed);
    m_position = PositionAtEnd();  // as a count that read the file to its end leaves it
    m_openError = HexOpenError::None;
    m_faultText.clear();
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

std::size_t CHexFile::PositionAtEnd() const {
    return m_text.IsHeld() ? m_text.Size() : std::size_t(-1);
}

std::size_t CHexFile::PieceAt(std::size_t position, int readLimit) const {
    if (readLimit > kLineBufferSize) readLimit = kLineBufferSize;
    if (readLimit < 2 || position >= m_text.Size()) return 0;
    const std::size_t left = m_text.Size() - position;
    const std::size_t most = std::min(left, static_cast<std::size_t>(readLimit - 1));
    const char* begin = m_text.Data() + position;
    const void* feed = std::memchr(begin, '\n', most);
    return feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - begin) + 1
                           : most;
}

std::uint16_t CHexFile::NextRecord(std::uint8_t* destination, int readLimit) {
    if (!IsOpen()) return 0;
    if (m_snapshot) {
        // A validated file: its records as kept.
        const std::uint8_t* record = nullptr;
        std::uint8_t count = 0;
        if (!m_snapshot->records.Read(m_position, record, count)) return 0;
        std::memcpy(destination, record, count);
        CountRecordRead();
        return count;
    }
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
    CountRecordRead();
    return count;
}

void CHexFile::CountRecordRead() {
    // Only one thread reads records at a time; the window thread only reads the counter.
    m_recordsRead.store(m_recordsRead.load(std::memory_order_relaxed) + 1,
                        std::memory_order_relaxed);
}

std::uint16_t CHexFile::HexToBytes(const char* text, std::uint8_t* destination) {
    std::uint16_t count = 0;
    // A pair is converted only when both characters are present: after an even number of
    // digits the line feed pairs with the terminator and is dropped. (The count is 16-bit; no
    // piece reaches 131,070 characters.)
    while (count < 0xFFFF && text[0] != '\0' && text[1] != '\0') {
        // The table's signed values are numbers (-1: no digit), not characters.
        // NOLINTNEXTLINE(bugprone-signed-char-misuse)
        const int high = kHexDigitValue[static_cast<unsigned char>(text[0])];
        // NOLINTNEXTLINE(bugprone-signed-char-misuse)
        const int low = kHexDigitValue[static_cast<unsigned char>(text[1])];
        destination[count++] =
            static_cast<std::uint8_t>(((high < 0 ? 0 : high) << 4) | (low < 0 ? 0 : low));
        text += 2;
    }
    return count;
}

void CHexFile::ImageChecksum(std::uint32_t& start, std::uint32_t& length, std::uint16_t& crc) {
    ImageChecksumResult result;
    if (IsOpen() && m_snapshot) {
        result = m_snapshot->checksum;
    } else if (IsOpen()) {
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
        const RecordPlacement placement = PlaceRecord(addressing, record);
        if (placement.data && placement.place == DataPlace::Window) {
            m_image.Place(placement.address, record + kRecordData, placement.count);
        }
    }
    return m_image.Checksum();
}
