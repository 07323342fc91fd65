/*
 * Holds one C stream between calls and hands its text out in pieces. Open has to succeed before
 * ReadPiece yields anything, and a count of 0 does not tell the end from an error; AtEnd and
 * ReadFailed settle that afterwards.
 */
#include "firmware/text_stream.h"

#include <cerrno>
#include <cstring>

#include "firmware/stream_lock.h"

bool CTextStream::Open(const std::string& path, std::string& reason) {
    Close();
    m_readError = 0;
    // Cleared so that a nonzero value after a failed open comes from that attempt.
    errno = 0;
    m_file = OpenSharedForReading(path.c_str());
    if (m_file == nullptr) {
        reason = errno != 0 ? std::strerror(errno) : "cannot open the file";
        return false;
    }
    return true;
}

void CTextStream::Close() {
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

void CTextStream::Rewind() {
    if (m_file != nullptr) {
        std::rewind(m_file);
    }
}

bool CTextStream::AtEnd() const {
    return m_file == nullptr || std::feof(m_file) != 0;
}

bool CTextStream::ReadFailed(std::string& reason) const {
    if (m_file == nullptr || std::ferror(m_file) == 0) return false;
    reason = m_readError != 0 ? std::strerror(m_readError) : "read error";
    return true;
}

int CTextStream::ReadPiece(char* buffer, int limit) {
    int count = 0;
    if (m_file == nullptr || limit < 1) {
        return 0;
    }
    CStreamLock lock(m_file);
    while (count < limit - 1) {
        int c = lock.Get();
        if (c == EOF) {
            // Saved at once, since later library calls may overwrite errno before ReadFailed words
            // it.
            if (std::ferror(m_file) != 0 && m_readError == 0) m_readError = errno;
            break;
        }
        if (c == '\r') {
            // A lone carriage return stays a character; CR LF is one line feed.
            const int next = lock.Get();
            // The pair takes one place in buffer: "A\r\n" with limit 3 gives two characters, A and
            // the line feed.
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                std::ungetc(next, m_file);
            }
        }
        buffer[count++] = static_cast<char>(c);
        if (c == '\n') {
            break;
        }
    }
    buffer[count] = '\0';
    return count;
}
