#include <sys/mman.h>

#include <cstdint>

#include "firmware/large_buffer.h"

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

bool CLargeBuffer::Allocate(std::size_t size) {
    Release();
    // One huge page more than asked for, so that the buffer can start on a huge page's border.
    const std::size_t mappingSize = size + kHugePage;
    void* mapping =
        mmap(nullptr, mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return false;
    const auto address = reinterpret_cast<std::uintptr_t>(mapping);
    const std::uintptr_t aligned = (address + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
    m_data = reinterpret_cast<std::uint8_t*>(aligned);
    // A hint: without huge pages the buffer works all the same.
    madvise(m_data, size, MADV_HUGEPAGE);
    m_mapping = mapping;
    m_mappingSize = mappingSize;
    return true;
}

void CLargeBuffer::Release() {
    if (m_mapping != nullptr) munmap(m_mapping, m_mappingSize);
    m_mapping = nullptr;
    m_mappingSize = 0;
    m_data = nullptr;
}
