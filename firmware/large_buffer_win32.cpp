#include <windows.h>

#include "firmware/large_buffer.h"

// Windows commits the pages as they are first touched; large pages need a privilege that an
// updater has no business asking for.
bool CLargeBuffer::Allocate(std::size_t size) {
    Release();
    void* mapping = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (mapping == nullptr) return false;
    m_mapping = mapping;
    m_mappingSize = size;
    m_data = static_cast<std::uint8_t*>(mapping);
    return true;
}

void CLargeBuffer::Release() {
    if (m_mapping != nullptr) VirtualFree(m_mapping, 0, MEM_RELEASE);
    m_mapping = nullptr;
    m_mappingSize = 0;
    m_data = nullptr;
}
