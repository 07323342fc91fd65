#pragma once
// Small firmware files for the link's tests, written beside each other in a temporary folder
// under the name the link opens. The records are kept as bytes too, so that a test can compare
// what the link sent with what the file holds.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "firmware/hex_file.h"

// One record as the link sends it: length, offset high, offset low, type, data, checksum.
inline std::vector<std::uint8_t> HexRecord(std::uint8_t type, std::uint16_t offset,
                                           const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> record = {static_cast<std::uint8_t>(data.size()),
                                        static_cast<std::uint8_t>(offset >> 8),
                                        static_cast<std::uint8_t>(offset & 0xFF), type};
    record.insert(record.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (std::uint8_t byte : record) sum += byte;
    record.push_back(static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
    return record;
}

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

// Writes the records as the firmware file into a fresh folder, an empty record as a blank line;
// Directory() is what the link's file is pointed at.
class HexFixture {
public:
    HexFixture(const std::string& name, const std::vector<std::vector<std::uint8_t>>& records)
        : m_records(records) {
        // Random, since several builds may run the same test at the same time.
        std::random_device random;
        m_directory =
            std::filesystem::path(::testing::TempDir()) /
            ("zelvor_link_" + name + "_" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(m_directory);
        std::ofstream out(m_directory / FirmwareFileName(), std::ios::binary);
        for (const auto& record : records) {
            if (record.empty()) {  // a blank line
                out << '\n';
                continue;
            }
            out << ':';
            for (std::uint8_t byte : record) {
                char pair[3];
                std::snprintf(pair, sizeof pair, "%02X", byte);
                out << pair;
            }
            out << '\n';
        }
    }
    ~HexFixture() {
        std::error_code ignored;
        std::filesystem::remove_all(m_directory, ignored);
    }

    std::string Directory() const { return m_directory.string() + "/"; }
    std::string Path() const { return (m_directory / FirmwareFileName()).string(); }
    const std::vector<std::vector<std::uint8_t>>& Records() const { return m_records; }

private:
    std::filesystem::path m_directory;
    std::vector<std::vector<std::uint8_t>> m_records;
};
