#pragma once
// The firmware file: an Intel HEX text file beside the executable, validated and counted when
// it is opened, then handed out one record at a time as bytes, and laid into a flash image
// whose range and CRC verification compares.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "firmware/text_stream.h"

// "Zelvor_Ver%s_Main.hex" with "121".
inline constexpr char kFirmwareFileNamePattern[] = "Zelvor_Ver%s_Main.hex";
inline constexpr char kFirmwareVersionText[] = "121";
std::string FirmwareFileName();

// Why Open failed, for the log and for zelvor-hexinfo.
enum class HexOpenError { None, CannotOpen, Invalid };

// Whether OpenPath validates the file. The updater always validates; CountOnly opens and
// counts whatever the file holds, so tests can show how the reader and the image treat lines
// that a valid file never has.
enum class HexCheck { Validate, CountOnly };

class CHexFile {
public:
    static constexpr std::uint32_t kImageBase = 0x9D000000;    // image byte 0
    static constexpr std::uint32_t kImageSize = 0x500000;      // 5 MiB window
    static constexpr std::uint32_t kLeftOutFrom = 0x9FC00000;  // data at or above is not imaged
    static constexpr int kLineBufferSize = 1000;
    static constexpr int kProgramReadLimit = 995;  // read limit of program requests
    static constexpr int kImageReadLimit = 255;    // read limit of the image builder
    static constexpr int kMaxDataBytes = 121;      // the most the image reader takes in one piece

    CHexFile();
    ~CHexFile();
    CHexFile(const CHexFile&) = delete;
    CHexFile& operator=(const CHexFile&) = delete;

    // Directory that Open looks in: the executable's directory with its trailing separator,
    // or empty for the current directory. Set before Open.
    void SetDirectory(std::string directory);

    // Opens directory + FirmwareFileName(), validates every line and counts the lines, and
    // leaves the file at its end. False (no file held, line total untouched) when it cannot
    // be opened or is not a valid firmware file; OpenError and FaultText then say why.
    // A second Open closes the file held first, whatever its outcome.
    bool Open();
    // The same for a path of the caller's choosing.
    bool OpenPath(const std::string& path, HexCheck check = HexCheck::Validate);

    HexOpenError OpenError() const { return m_openError; }
    // "line 812: record checksum mismatch" for an invalid file; the system's reason for a
    // file that cannot be opened; empty after a successful Open.
    const std::string& FaultText() const { return m_faultText; }

    // Moves the file to its start and sets records read to 0. False when no file is open.
    bool Restart();

    // Reads the next piece of a line (at most readLimit - 1 characters, up to and including
    // the line feed; readLimit is capped at kLineBufferSize). A piece that begins with a colon
    // is converted with HexToBytes into destination, counted in records read, and its byte
    // count returned; anything else returns 0 (and so does the end of the file, or no open
    // file). destination must hold (readLimit - 2) / 2 bytes.
    std::uint16_t NextRecord(std::uint8_t* destination, int readLimit);

    // Converts pairs of characters to bytes until a pair meets the end of the text, and
    // returns the number of pairs. Digits may be upper or lower case; a character that is not
    // a hexadecimal digit reads as the digit 0 (so "1\n" gives 0x10), which only files that
    // Open refuses can contain.
    static std::uint16_t HexToBytes(const char* text, std::uint8_t* destination);

    // Builds the flash image from the file's start and gives the aligned range and its CRC.
    // With no data record in the window (or no file open): start 0, length 0, CRC 0.
    // Safe whatever the file holds, even if it changed after Open.
    void ImageChecksum(std::uint32_t& start, std::uint32_t& length, std::uint16_t& crc);

    // Progress counters: lines counted by Open, record lines converted since Restart.
    // RecordsRead may be read from another thread while the worker reads records.
    std::int32_t LineTotal() const { return m_lineTotal.load(std::memory_order_relaxed); }
    std::int32_t RecordsRead() const { return m_recordsRead.load(std::memory_order_relaxed); }

    bool IsOpen() const { return m_stream.IsOpen(); }

private:
    bool Fail(HexOpenError error, std::string text);

    std::string m_directory;
    CTextStream m_stream;  // binary reads with CR LF taken as LF, as a Windows text stream
    std::atomic<std::int32_t> m_lineTotal{0};
    std::atomic<std::int32_t> m_recordsRead{0};
    HexOpenError m_openError = HexOpenError::None;
    std::string m_faultText;
    char m_line[kLineBufferSize];
    // The flash image, allocated by the first ImageChecksum and reused by every later one.
    std::unique_ptr<std::uint8_t[]> m_image;
};

// The executable's directory with its trailing separator ('/' on Linux, '\\' or '/' on
// Windows), or empty when the path cannot be obtained (the firmware file is then looked for
// by its bare name in the current directory).
std::string ExecutableDirectory();
