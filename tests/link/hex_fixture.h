#pragma once
// Small firmware files for the link's tests, as text or written in a temporary folder under the
// name the link opens. The records are kept as bytes too, so that a test can compare
// what the link sent with what the file holds.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "firmware/hex_file.h"
#include "tests/support/hex_records.h"
#include "tests/support/temp_dir.h"

using Records = std::vector<Bytes>;

// The records of a program request's message (its command byte, then records back to back).
inline Records SplitRecords(std::span<const std::uint8_t> message) {
    Records records;
    std::size_t at = 1;
    while (at < message.size()) {
        const std::size_t size = std::size_t{message[at]} + 5;
        records.emplace_back(message.begin() + static_cast<std::ptrdiff_t>(at),
                             message.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
    }
    return records;
}

inline bool IsDataRecord(const Bytes& record) {
    return record.size() > 3 && record[3] == 0x00;
}

// The program requests of an update in order, each split into its records.
struct ProgramChain {
    std::vector<Records> requests;

    void Add(std::span<const std::uint8_t> message) { requests.push_back(SplitRecords(message)); }

    // Records per request, in order.
    std::vector<std::size_t> Counts() const {
        std::vector<std::size_t> counts;
        for (const Records& request : requests) counts.push_back(request.size());
        return counts;
    }
    // Every record sent, in the order sent.
    Records Sent() const {
        Records sent;
        for (const Records& request : requests)
            sent.insert(sent.end(), request.begin(), request.end());
        return sent;
    }
};

// An image at 0x9D000000: the extended linear address record 0x1D00, dataRecords records of
// dataLength bytes each (byte i of the image is data(i)), and the end-of-file record.
template <typename Data>
std::vector<std::vector<std::uint8_t>> ImageRecords(int dataRecords, int dataLength, Data data) {
    std::vector<std::vector<std::uint8_t>> records = {HexRecord(0x04, 0, {0x1D, 0x00})};
    for (int r = 0; r < dataRecords; ++r) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(dataLength));
        for (int i = 0; i < dataLength; ++i)
            bytes[static_cast<std::size_t>(i)] = data(r * dataLength + i);
        records.push_back(HexRecord(0x00, static_cast<std::uint16_t>(r * dataLength), bytes));
    }
    records.push_back(HexRecord(0x01, 0, {}));
    return records;
}

// Writes the records as the firmware file into a folder of its own; Directory() is what the
// link's file is pointed at.
class HexFixture {
public:
    explicit HexFixture(const std::vector<std::vector<std::uint8_t>>& records)
        : m_records(records) {
        EXPECT_FALSE(m_dir.Write(FirmwareFileName(), HexText(records)).empty());
    }

    std::string Directory() const { return m_dir.DirText(); }
    std::string Path() const { return m_dir.Path(FirmwareFileName()); }
    const std::vector<std::vector<std::uint8_t>>& Records() const { return m_records; }

private:
    CTempDir m_dir;
    std::vector<std::vector<std::uint8_t>> m_records;
};
