#include "firmware/file_snapshot.h"

#include <cstring>

void CFileSnapshot::Release() {
    m_bytes.reset();
    m_size = 0;
    if (m_writersKeptOut != nullptr) {
        std::fclose(m_writersKeptOut);
        m_writersKeptOut = nullptr;
    }
}

void CFileSnapshot::Assign(const char* text, std::size_t size) {
    Release();
    m_bytes = std::make_unique_for_overwrite<char[]>(size + 1);
    if (size > 0) std::memcpy(m_bytes.get(), text, size);
    m_size = size;
}

bool CFileSnapshot::ReadAll(std::size_t sizeHint, ReadFunction read, void* context,
                            std::string& reason) {
    // One byte more than the size the system gave, so that the end of the file shows as a read
    // of 0 without growing; a file that grew meanwhile grows the buffer.
    std::size_t capacity = (sizeHint < kMaxBytes ? sizeHint : kMaxBytes) + 1;
    auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
    std::size_t size = 0;
    for (;;) {
        if (size == capacity) {
            if (capacity > kMaxBytes) {
                reason = kFileTooLargeReason;
                return false;
            }
            const std::size_t grown = capacity * 2 < kMaxBytes + 1 ? capacity * 2 : kMaxBytes + 1;
            auto larger = std::make_unique_for_overwrite<char[]>(grown);
            std::memcpy(larger.get(), buffer.get(), size);
            buffer = std::move(larger);
            capacity = grown;
        }
        const long got = read(context, buffer.get() + size, capacity - size);
        if (got < 0) {
            reason = std::strerror(static_cast<int>(-got));
            return false;
        }
        if (got == 0) break;
        size += static_cast<std::size_t>(got);
    }
    if (size > kMaxBytes) {
        reason = kFileTooLargeReason;
        return false;
    }
    m_bytes = std::move(buffer);
    m_size = size;
    return true;
}
