#pragma once
// A read-only text file read in pieces through the C library's buffered stream. The file is
// opened in binary mode and a carriage return followed by a line feed is taken as one line
// feed, as a Windows text-mode stream would, so that pieces and line counts are the same on
// every platform. While it is open, other processes may read the file but (on Windows) not
// write it.

#include <cstdio>
#include <string>

class CTextStream {
public:
    CTextStream() = default;
    ~CTextStream() { Close(); }
    CTextStream(const CTextStream&) = delete;
    CTextStream& operator=(const CTextStream&) = delete;

    // Opens path for reading; on failure returns false and sets reason to the system's text.
    bool Open(const std::string& path, std::string& reason);
    void Close();
    bool IsOpen() const { return m_file != nullptr; }

    // Back to the first character; clears the end-of-file state.
    void Rewind();
    // True once a read has met the end of the file (or when no file is open).
    bool AtEnd() const;
    // True when a read failed for another reason than the end of the file (a directory, an
    // I/O error); reason is then the system's text.
    bool ReadFailed(std::string& reason) const;

    // Reads at most limit - 1 characters into buffer, stopping after a line feed, and puts a
    // terminator after them. Returns the count (0 when the file has ended or limit < 2).
    // Characters are counted as read, so a piece may hold null characters.
    int ReadPiece(char* buffer, int limit);

private:
    std::FILE* m_file = nullptr;
    int m_readError = 0;  // errno of the first failed read
};

// Opens path for binary reading, sharing it with readers but (where the system allows) not
// writers. One definition per platform.
std::FILE* OpenSharedForReading(const char* path);
