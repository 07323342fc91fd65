#include "firmware/file_snapshot.h"

#include <cstring>

std::size_t TakeCrLfAsLf(char* text, std::size_t size) {
    const void* first = std::memchr(text, '\r', size);
    if (first == nullptr) return size;
    std::size_t out = static_cast<std::size_t>(static_cast<const char*>(first) - text);
    for (std::size_t in = out; in < size; ++in) {
        if (text[in] == '\r' && in + 1 < size && text[in + 1] == '\n') continue;
        text[out++] = text[in];
    }
    return out;
}

void CFileSnapshot::Release() {
    m_bytes.reset();
    m_size = 0;
}

void CFileSnapshot::Assign(const char* text, std::size_t size) {
    m_bytes = std::make_unique_for_overwrite<char[]>(size + 1);
    if (size > 0) std::memcpy(m_bytes.get(), text, size);
    m_size = size;
    TakeCrLfAsLf();
}

bool CFileSnapshot::Load(CFileReader& reader, std::string& reason) {
    Release();
    // One byte more than the size the system gave, so that the end shows as a read of 0
    // without growing; a file that grew meanwhile grows the buffer (the reader stops it at its
    // limit).
    std::size_t capacity = reader.SizeAtOpen() + 1;
    auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
    std::size_t size = 0;
    for (;;) {
        if (size == capacity) {
            auto larger = std::make_unique_for_overwrite<char[]>(capacity * 2);
            std::memcpy(larger.get(), buffer.get(), size);
            buffer = std::move(larger);
            capacity *= 2;
        }
        const long got = reader.Read(buffer.get() + size, capacity - size, reason);
        if (got < 0) return false;
        if (got == 0) break;
        size += static_cast<std::size_t>(got);
    }
    m_bytes = std::move(buffer);
    m_size = size;
    TakeCrLfAsLf();
    return true;
}

void CFileSnapshot::TakeCrLfAsLf() {
    m_size = ::TakeCrLfAsLf(m_bytes.get(), m_size);
}
