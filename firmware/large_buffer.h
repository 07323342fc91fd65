#pragma once
// A buffer of several MiB (the flash image) that is filled as it is used. On Linux it is asked
// for in 2 MiB pages where the system offers them, so that filling a large image takes a
// handful of page faults instead of one per 4 KiB, a large share of checking a big file
// otherwise. One definition per platform.

#include <cstddef>
#include <cstdint>

class CLargeBuffer {
public:
    CLargeBuffer() = default;
    ~CLargeBuffer() { Release(); }
    CLargeBuffer(const CLargeBuffer&) = delete;
    CLargeBuffer& operator=(const CLargeBuffer&) = delete;

    // size bytes of uninitialised memory; false when the system has none.
    bool Allocate(std::size_t size);
    void Release();

    std::uint8_t* Data() const { return m_data; }
    explicit operator bool() const { return m_data != nullptr; }

private:
    std::uint8_t* m_data = nullptr;
    void* m_mapping = nullptr;  // what the system handed out, which Data() lies in
    std::size_t m_mappingSize = 0;
};
