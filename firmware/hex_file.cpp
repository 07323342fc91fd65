#include "firmware/hex_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "firmware/absolute_path.h"
#include "firmware/file_snapshot.h"
#include "firmware/hex_digits.h"
#include "firmware/hex_record.h"
#include "firmware/hex_validation.h"
#include "zelvor_version.h"

namespace {

// The room for a file's records: a record line (colon, its bytes as pairs of digits, line feed)
// keeps its bytes and a length byte, half its characters; a last line without its line feed
// keeps one byte more than half of it, which the slack covers.
std::size_t RecordStoreBytes(std::uint64_t textBytes) {
    constexpr std::size_t kSlackBytes = 16;
    return static_cast<std::size_t>(textBytes / 2) + kSlackBytes;
}

}  // namespace

std::string FirmwareFileName() {
    char name[64];
    std::snprintf(name, sizeof name, kFirmwareFileNamePattern, kZelvorVersionDigits);
    return name;
}

CHexFile::CHexFile() = default;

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
    m_image.Release();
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
    // Read once, in pieces, each checked as it comes: the file's text is never held whole.
    auto snapshot = std::make_unique<FirmwareSnapshot>();
    snapshot->path = m_path;
    snapshot->recordsKept = check == HexCheck::Validate;
    if (snapshot->recordsKept) snapshot->records.Reset(RecordStoreBytes(m_reader.SizeAtOpen()));
    CHexValidator validator(m_image, snapshot->recordsKept ? &snapshot->records : nullptr);
    // Large enough that a read's system call is paid once per thousands of lines (a record
    // line is some 40 characters), small beside the records that the open keeps.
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
            CFileSnapshot text;
            if (text.Load(m_reader, reason)) {
                fault.reason = OverlapFaultReason({text.Data(), text.Size()}, fault);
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
    auto snapshot = std::make_unique<FirmwareSnapshot>();
    snapshot->sizeBytes = text.size();
    snapshot->recordsKept = check == HexCheck::Validate;
    if (snapshot->recordsKept) snapshot->records.Reset(RecordStoreBytes(text.size()));
    CHexValidator validator(m_image, snapshot->recordsKept ? &snapshot->records : nullptr);
    validator.Feed(text.data(), text.size());
    HexScan scan;
    HexFault fault;
    if (!validator.Finish(scan, fault)) {
        if (fault.overlap) {
            CFileSnapshot lines;  // CR LF as LF, as the check read them
            lines.Assign(text.data(), text.size());
            fault.reason = OverlapFaultReason({lines.Data(), lines.Size()}, fault);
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
    // As a count that read the file to its end leaves it: no record is left until Restart.
    m_position = std::size_t(-1);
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

// Every read limit from 255 to 1000 takes each line of a checked file whole, so the records are
// handed out as they were kept, whatever the limit.
std::uint16_t CHexFile::NextRecord(std::uint8_t* destination, int /*readLimit*/) {
    if (!IsOpen()) return 0;
    const std::uint8_t* record = nullptr;
    std::uint8_t count = 0;
    if (!m_snapshot->records.Read(m_position, record, count)) return 0;
    std::memcpy(destination, record, count);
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
    const ImageChecksumResult result = IsOpen() ? m_snapshot->checksum : ImageChecksumResult{};
    start = result.start;
    length = result.length;
    crc = result.crc;
}
