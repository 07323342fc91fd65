#pragma once
// The firmware file: an Intel HEX text file beside the executable, read once and checked when it
// is opened, then handed out one record at a time as bytes, and laid into a flash image whose
// range and CRC verification compares. Everything after the open comes from what was read and
// checked then, whatever happens to the file on disk meanwhile: the file's records are kept in
// an immutable snapshot (firmware_snapshot.h) that other CHexFiles may read too. A CHexFile is
// the reading position and the counters of one reader (one link) over its file.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "firmware/file_reader.h"
#include "firmware/firmware_snapshot.h"
#include "firmware/flash_image.h"
#include "firmware/hex_record_source.h"
#include "firmware/hex_validation.h"
#include "firmware/record_store.h"

// "Zelvor_Ver%s_Main.hex" with the version's digits ("121").
inline constexpr char kFirmwareFileNamePattern[] = "Zelvor_Ver%s_Main.hex";
std::string FirmwareFileName();

// Why Open failed, for the log and for zelvor-hexinfo.
enum class HexOpenError { None, CannotOpen, Invalid };

// How an open takes the file. Both validate it. The updater keeps its records to send;
// ChecksumOnly gives its counts and image checksum but keeps no records (zelvor-hexinfo's
// report).
enum class HexCheck { Validate, ChecksumOnly };

class CHexFile final : public IHexRecordSource {
public:
    // The most data bytes a record may have: its line of 253 characters is the longest that the
    // image rules' read limit of 255 takes in one piece. A longer one would be split there, and
    // the image would not hold the data that the device is sent.
    static constexpr int kMaxDataBytes = 121;

    CHexFile();
    ~CHexFile();
    CHexFile(const CHexFile&) = delete;
    CHexFile& operator=(const CHexFile&) = delete;

    // Directory that Open looks in: the executable's directory with its trailing separator.
    // Empty means that the program's own folder could not be found: Open then fails rather
    // than take a file of the same name from wherever the program was started.
    void SetDirectory(std::string directory);

    // Opens directory + FirmwareFileName() as OpenPath does.
    bool Open();
    // Reads the file at path (UTF-8) once; it checks every line, counts the lines and lays out
    // the flash image as it reads. Leaves the reading at the file's end. False (nothing held,
    // line total untouched) when the file cannot be read or is not a valid firmware file;
    // OpenError and FaultText then say why. A second open releases the first file, whatever
    // its outcome.
    bool OpenPath(const std::string& path, HexCheck check = HexCheck::Validate);
    // The same for text handed over directly (tools, tests, fuzzing); Path() is then empty.
    bool OpenText(std::string_view text, HexCheck check = HexCheck::Validate);

    // Opens onto a snapshot that another CHexFile made (Snapshot()): the same records, counts,
    // range and CRC, read from the start by this object's own position and counters. False
    // (nothing held) for a null snapshot or one without records.
    bool Use(FirmwareSnapshotPtr snapshot);
    // The file's snapshot, to share with other readers; null when no file is open.
    FirmwareSnapshotPtr Snapshot() const { return m_snapshot; }

    HexOpenError OpenError() const { return m_openError; }
    // "line 812: record checksum mismatch" for an invalid file; the system's reason (or ours:
    // "not a regular file: a directory") for a file that cannot be read; empty after a
    // successful open.
    const std::string& FaultText() const { return m_faultText; }
    // The path that the last open tried (Open: directory + file name).
    const std::string& Path() const { return m_path; }

    // Moves the reading to the file's start and sets records read to 0. False when no file is
    // open.
    bool Restart() override;

    // As IHexRecordSource::NextRecord has it; 0 with no file open. A checked file's lines are
    // all records of at most 253 characters up to its end: every read limit from 255 on takes
    // each whole, so the kept records are handed out as they are, and 0 comes only at the end.
    // The ChecksumOnly open keeps none to hand out.
    std::uint16_t NextRecord(std::uint8_t* destination, int readLimit) override;

    // Converts pairs of characters to bytes until a pair meets the end of the text, and
    // returns the number of pairs. Digits may be upper or lower case; a character that is not
    // a hexadecimal digit reads as the digit 0 (so "1\n" gives 0x10), which only files that
    // Open refuses can contain. The record reader's conversion of a piece after its colon; the
    // check decodes a file's records itself, to the same bytes for every line it accepts.
    static std::uint16_t HexToBytes(const char* text, std::uint8_t* destination);

    // The aligned range of the file's flash image and its CRC, the same on every call and
    // independent of where the record reading stands. With no data record in the window (or
    // no file open): start 0, length 0, CRC 0.
    void ImageChecksum(std::uint32_t& start, std::uint32_t& length, std::uint16_t& crc) override;

    // Progress counters: lines counted by the open, record lines converted since Restart.
    // RecordsRead may be read from another thread while the worker reads records.
    std::int32_t LineTotal() const { return m_lineTotal.load(std::memory_order_relaxed); }
    std::int32_t RecordsRead() const { return m_recordsRead.load(std::memory_order_relaxed); }

    // The record lines of the file, all of which the program phase sends: the lines up to its
    // end-of-file record. 0 with no file open.
    std::int32_t RecordLines() const { return m_snapshot ? m_snapshot->recordLines : 0; }

    bool IsOpen() const { return m_open; }

private:
    void Release();
    void TakeScan(const HexScan& scan, std::unique_ptr<FirmwareSnapshot> snapshot);
    void Opened(std::int32_t lineTotal);
    bool Fail(HexOpenError error, std::string text);
    void CountRecordRead();

    std::string m_directory;
    std::string m_path;
    bool m_open = false;
    CFileReader m_reader;            // held open: on Windows it keeps writers out
    FirmwareSnapshotPtr m_snapshot;  // the file's records, counts, range and CRC
    std::size_t m_position = 0;      // where the record reading stands in its records
    std::atomic<std::int32_t> m_lineTotal{0};
    std::atomic<std::int32_t> m_recordsRead{0};
    HexOpenError m_openError = HexOpenError::None;
    std::string m_faultText;
    CFlashImage m_image;  // laid out by the open's check, released once its checksum is taken
};
