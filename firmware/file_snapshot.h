#pragma once
// A firmware file read whole into memory when it is opened. The updater checks these bytes and
// sends exactly these bytes, so a file rewritten, truncated, replaced or deleted on disk in the
// middle of an update changes nothing: the device receives what was checked, and the CRC
// request describes exactly that.
//
// Only a regular file is taken: a directory, a FIFO, a device or a socket is refused with a
// reason, and opening one never blocks (a FIFO without a writer, /dev/zero). No firmware for a
// 5 MiB flash window comes near 256 MiB, so a larger file is refused before it is read, which
// also bounds every count made over the bytes.
//
// Paths are UTF-8 on every system. On Windows the file stays open while the snapshot is held,
// readable by others but closed to writers, as the updater has always held it.

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

class CFileSnapshot {
public:
    static constexpr std::size_t kMaxBytes = std::size_t{256} << 20;

    CFileSnapshot() = default;
    ~CFileSnapshot() { Release(); }
    CFileSnapshot(const CFileSnapshot&) = delete;
    CFileSnapshot& operator=(const CFileSnapshot&) = delete;

    // Releases what was held, then reads the file at path. False, with the system's reason or
    // ours, when it is not a readable regular file of at most kMaxBytes; nothing is held then.
    // One definition per platform.
    bool Load(const std::string& path, std::string& reason);
    void Release();

    // Holds a copy of text instead of a file's bytes (tools, tests, fuzzing).
    void Assign(const char* text, std::size_t size);

    bool IsHeld() const { return m_bytes != nullptr; }
    char* Data() { return m_bytes.get(); }
    const char* Data() const { return m_bytes.get(); }
    std::size_t Size() const { return m_size; }
    // For conversions in place that only ever shorten the text.
    void Shorten(std::size_t size) {
        if (size < m_size) m_size = size;
    }

private:
    // Reads until read() gives 0, into a buffer sized for sizeHint bytes and grown if the file
    // turns out longer; false (with reason) beyond kMaxBytes or when read() fails (< 0).
    using ReadFunction = long (*)(void* context, char* into, std::size_t count);
    bool ReadAll(std::size_t sizeHint, ReadFunction read, void* context, std::string& reason);

    std::unique_ptr<char[]> m_bytes;
    std::size_t m_size = 0;
    std::FILE* m_writersKeptOut = nullptr;  // Windows only: the open stream with deny-write
};

// The reason given for a file over the limit.
inline constexpr char kFileTooLargeReason[] =
    "larger than 256 MiB: no firmware file for a 5 MiB window is that large";
