#pragma once
// The device's program flash and its record interpreter: where the data of each hex record
// lands, by the address rules of this bootloader family, and what programming can and cannot
// change (it only clears bits).

#include <cstdint>
#include <memory>

struct SimProgramCounts {
    std::uint64_t records = 0;
    std::uint64_t bytesProgrammed = 0;    // written into the flash
    std::uint64_t bytesOutsideFlash = 0;  // below the boot flash but outside the window
    std::uint64_t bytesBootFlash = 0;     // at or above 0x9FC00000: dropped
};

class SimFlash {
public:
    static constexpr std::uint32_t kBase = 0x9D000000;
    static constexpr std::uint32_t kSize = 0x500000;
    static constexpr std::uint32_t kBootFlashFrom = 0x9FC00000;

    explicit SimFlash(std::uint8_t fill = 0xFF);  // allocates the 5 MiB once

    void Erase();  // all bytes 0xFF; both bases 0 (a new programming session)

    // True when every record of the sequence lies wholly inside it and carries a good
    // checksum (its bytes, checksum included, sum to 0 modulo 256), and every address record
    // has its two value bytes.
    static bool RecordsValid(const std::uint8_t* records, int length);

    // Applies each record of a sequence that RecordsValid accepted, in order.
    void ApplyRecords(const std::uint8_t* records, int length, SimProgramCounts& counts);

    // Memory as the device reads it: flash bytes inside the window, 0xFF outside.
    void Read(std::uint32_t address, std::uint8_t* destination, std::uint32_t count) const;
    std::uint16_t Crc(std::uint32_t start, std::uint32_t length) const;
    void Poke(std::uint32_t address, const std::uint8_t* data, std::uint32_t count);

    std::uint32_t LinearBase() const { return m_linearBase; }
    std::uint32_t SegmentBase() const { return m_segmentBase; }

private:
    void ApplyRecord(const std::uint8_t* record, SimProgramCounts& counts);

    std::unique_ptr<std::uint8_t[]> m_bytes;
    // Kept across program requests: an address record in one request governs the data
    // records of the next.
    std::uint32_t m_linearBase = 0;
    std::uint32_t m_segmentBase = 0;
};
