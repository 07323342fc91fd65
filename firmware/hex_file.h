#pragma once
// The firmware file: an Intel HEX text file beside the executable, validated and counted when
// it is opened, then handed out one record at a time as bytes, and laid into a flash image
// whose range and CRC verification compares.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// "Zelvor_Ver%s_Main.hex" with "121".
inline constexpr char kFirmwareFileNamePattern[] = "Zelvor_Ver%s_Main.hex";
inline constexpr char kFirmwareVersionText[] = "121";
std::string FirmwareFileName();

// Why Open failed, for the log and for zelvor-hexinfo.
enum class HexOpenError { None, CannotOpen, Invalid };

class CHexFile {
public:
    static constexpr std::uint32_t kImageBase = 0x9D000000;   // image byte 0
    static constexpr std::uint32_t kImageSize = 0x500000;     // 5 MiB window
    static constexpr std::uint32_t kLeftOutFrom = 0x9FC00000; // data at or above is not imaged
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
    bool Open();
    bool OpenPath(const std::string& path);  // the same for a path of the caller's choosing

    HexOpenError OpenError() const;
    // "line 812: record checksum mismatch" for an invalid file; the system's reason for a
    // file that cannot be opened; empty after a successful Open.
    const std::string& FaultText() const;

    // Moves the file to its start and sets records read to 0. False when no file is open.
    bool Restart();

    // Reads the next piece of a line (at most readLimit - 1 characters, up to and including
    // the line feed). A piece that begins with a colon is converted with HexToBytes into
    // destination, counted in records read, and its byte count returned; anything else
    // returns 0 (and so does the end of the file).
    std::uint16_t NextRecord(std::uint8_t* destination, int readLimit);

    // Converts pairs of characters to bytes until a pair meets the end of the text.
    static std::uint16_t HexToBytes(const char* text, std::uint8_t* destination);

    // Builds the flash image from the file's start and gives the aligned range and its CRC.
    // With no data record in the window: start 0, length 0, CRC 0.
    void ImageChecksum(std::uint32_t& start, std::uint32_t& length, std::uint16_t& crc);

    // Progress counters: lines counted by Open, record lines converted since Restart.
    // RecordsRead may be read from another thread while the worker reads records.
    std::int32_t LineTotal() const;
    std::int32_t RecordsRead() const;

    bool IsOpen() const;

private:
    // ... (backend of the reader: buffered, binary, CR LF read as LF as on Windows text files)
};

// The executable's directory with its trailing separator (/proc/self/exe on Linux,
// GetModuleFileNameA on Windows), or empty when the path cannot be obtained.
std::string ExecutableDirectory();
