#pragma once
// A firmware file's whole text in memory, CR LF taken as LF as a Windows text stream reads it:
// what a refused file is read again into to name the line of an overlap.

#include <cstddef>
#include <memory>
#include <string>

#include "firmware/file_reader.h"

class CFileSnapshot {
public:
    // Reads the rest of what reader gives (from its start after Rewind). False with a reason
    // when a read fails.
    bool Load(CFileReader& reader, std::string& reason);
    // Holds a copy of text instead.
    void Assign(const char* text, std::size_t size);
    void Release();

    bool IsHeld() const { return m_bytes != nullptr; }
    const char* Data() const { return m_bytes.get(); }
    std::size_t Size() const { return m_size; }

private:
    void TakeCrLfAsLf();

    std::unique_ptr<char[]> m_bytes;
    std::size_t m_size = 0;
};

// A Windows text stream reads CR LF as one LF; the firmware is read the same way everywhere, so
// that its pieces and line count are the same on every system. A lone CR stays. Returns the new
// size.
std::size_t TakeCrLfAsLf(char* text, std::size_t size);
