#pragma once
// Reading a firmware file, in pieces, once: only a regular file is taken (a directory, a FIFO, a
// device or a socket is refused with a reason, and opening one never blocks: a FIFO without a
// writer, /dev/zero), and no firmware for a 5 MiB flash window comes near 256 MiB, so a larger
// file is refused, which also bounds every count made over its bytes.
//
// Paths are UTF-8 on every system. On Windows the file stays open until Close, readable by others
// but closed to writers, as the updater has always held it. One definition of Open, Read, Rewind
// and Close per platform.

#include <cstddef>
#include <cstdio>
#include <string>

class CFileReader {
public:
    static constexpr std::size_t kMaxBytes = std::size_t{256} << 20;

    CFileReader() = default;
    ~CFileReader() { Close(); }
    CFileReader(const CFileReader&) = delete;
    CFileReader& operator=(const CFileReader&) = delete;

    // Closes what was open, then opens path. False, with the system's reason or ours, when it
    // is not a readable regular file of at most kMaxBytes.
    bool Open(const std::string& path, std::string& reason);
    // Reads the next bytes, at most count: their number, 0 at the end. -1 with a reason when
    // the read fails or the file grows past kMaxBytes.
    long Read(char* into, std::size_t count, std::string& reason);
    // Back to the first byte.
    bool Rewind();
    void Close();

    // The size the system gave at Open.
    std::size_t SizeAtOpen() const { return m_sizeAtOpen; }

private:
    // Counts what was read against the limit.
    long Counted(long got, std::string& reason);

    int m_descriptor = -1;          // POSIX
    std::FILE* m_stream = nullptr;  // Windows: the open stream with deny-write
    std::size_t m_sizeAtOpen = 0;
    std::size_t m_read = 0;
};

// The reason given for a file over the limit.
inline constexpr char kFileTooLargeReason[] =
    "larger than 256 MiB: no firmware file for a 5 MiB window is that large";
