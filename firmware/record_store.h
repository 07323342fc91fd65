#pragma once
// The records of a checked firmware file, as the program requests carry them: each record's
// bytes after a length byte, one after another. Half the size of the file's text, and read
// back without converting anything again.

#include <cstddef>
#include <cstdint>
#include <vector>

class CRecordStore {
public:
    // Empties the store and sets room aside for bytes (a record of n bytes takes n + 1).
    void Reset(std::size_t bytes) {
        m_bytes.clear();
        m_bytes.shrink_to_fit();
        m_bytes.reserve(bytes);
    }
    void Append(const std::uint8_t* record, std::uint8_t count) {
        m_bytes.push_back(count);
        m_bytes.insert(m_bytes.end(), record, record + count);
    }
    // The record at position and the position after it; false at the end.
    bool Read(std::size_t& position, const std::uint8_t*& record, std::uint8_t& count) const {
        if (position >= m_bytes.size()) return false;
        count = m_bytes[position];
        record = m_bytes.data() + position + 1;
        position += std::size_t{count} + 1;
        return true;
    }
    void Release() {
        m_bytes.clear();
        m_bytes.shrink_to_fit();
    }

private:
    std::vector<std::uint8_t> m_bytes;
};
