/*
 * Keeps the flash image in one heap buffer and interprets a program request's hex records against
 * it. RecordsValid walks the whole sequence first and changes nothing; ApplyRecords then repeats
 * the walk without bounds checks, so it must only be given what RecordsValid accepted. An address
 * record sets a base that later data records add to their offset, across calls, until another
 * non-data record or Erase replaces it. Read and Crc see the same memory, with 0xFF outside the
 * window.
 */
#include "sim/sim_flash.h"

#include <cstring>

#include "sim/sim_framing.h"

namespace {

constexpr std::uint8_t kData = 0x00;
constexpr std::uint8_t kExtendedSegment = 0x02;
constexpr std::uint8_t kExtendedLinear = 0x04;

// Unsigned subtraction wraps for an address below kBase, so one comparison checks both ends:
// 0x9CFFFFFF gives 0xFFFFFFFF, which is not below kSize.
bool InFlash(std::uint32_t address) {
    return address - SimFlash::kBase < SimFlash::kSize;
}

std::uint32_t Value16(const std::uint8_t* data) {
    return static_cast<std::uint32_t>(data[0] << 8 | data[1]);
}

}  // namespace

SimFlash::SimFlash(std::uint8_t fill) : m_bytes(std::make_unique<std::uint8_t[]>(kSize)) {
    std::memset(m_bytes.get(), fill, kSize);
}

void SimFlash::Erase() {
    std::memset(m_bytes.get(), 0xFF, kSize);
    m_linearBase = 0;
    m_segmentBase = 0;
}

bool SimFlash::RecordsValid(const std::uint8_t* records, int length) {
    int offset = 0;
    while (offset < length) {
        const int dataBytes = records[offset];
        // Five bytes surround the data: count, two address bytes, type and checksum. With at least
        // 5 bytes per record, record[3] exists and the walk moves forward even when there is no
        // data.
        const int recordBytes = dataBytes + 5;
        if (offset + recordBytes > length) {
            return false;
        }
        const std::uint8_t* record = records + offset;
        std::uint8_t sum = 0;
        for (int i = 0; i < recordBytes; ++i) {
            sum = static_cast<std::uint8_t>(sum + record[i]);
        }
        if (sum != 0) {
            return false;
        }
        const std::uint8_t type = record[3];
        // ApplyRecord reads two value bytes from an address record without looking at its count.
        if ((type == kExtendedSegment || type == kExtendedLinear) && dataBytes < 2) {
            return false;
        }
        offset += recordBytes;
    }
    return true;
}

void SimFlash::ApplyRecords(const std::uint8_t* records, int length, SimProgramCounts& counts) {
    int offset = 0;
    while (offset < length) {
        ApplyRecord(records + offset, counts);
        offset += records[offset] + 5;
    }
}

void SimFlash::ApplyRecord(const std::uint8_t* record, SimProgramCounts& counts) {
    const std::uint32_t dataBytes = record[0];
    const std::uint8_t type = record[3];
    const std::uint8_t* data = record + 4;
    ++counts.records;
    switch (type) {
        case kData: {
            const std::uint32_t offset = Value16(record + 1);
            // At most one base is nonzero, as setting either clears the other. With a linear value
            // of 0x1D00 and offset 0x0010 the sum is 0x1D000010, and bit 31 makes it 0x9D000010.
            const std::uint32_t address = (offset + m_linearBase + m_segmentBase) | 0x80000000u;
            if (address >= kBootFlashFrom) {
                // The boot flash holds this bootloader; it never writes there.
                counts.bytesBootFlash += dataBytes;
                return;
            }
            for (std::uint32_t i = 0; i < dataBytes; ++i) {
                const std::uint32_t target = address + i;
                if (!InFlash(target)) {
                    ++counts.bytesOutsideFlash;
                    continue;
                }
                // Flash programming clears bits only; setting them takes an erase.
                m_bytes[target - kBase] &= data[i];
                ++counts.bytesProgrammed;
            }
            return;
        }
        case kExtendedSegment:
            // This bootloader family shifts the segment value by 8, not by 4 as Intel HEX does.
            m_segmentBase = Value16(data) << 8;
            m_linearBase = 0;
            return;
        case kExtendedLinear:
            m_linearBase = Value16(data) << 16;
            m_segmentBase = 0;
            return;
        default:
            m_linearBase = 0;
            m_segmentBase = 0;
            return;
    }
}

void SimFlash::Read(std::uint32_t address, std::uint8_t* destination, std::uint32_t count) const {
    while (count > 0) {
        if (InFlash(address)) {
            // A run stops at the window's end: from 0x9D4FFFFE with count 4, two bytes are copied
            // here and the loop fills the other two with 0xFF.
            const std::uint32_t inWindow = kSize - (address - kBase);
            const std::uint32_t run = count < inWindow ? count : inWindow;
            std::memcpy(destination, m_bytes.get() + (address - kBase), run);
            destination += run;
            address += run;
            count -= run;
        } else {
            *destination++ = 0xFF;
            ++address;
            --count;
        }
    }
}

std::uint16_t SimFlash::Crc(std::uint32_t start, std::uint32_t length) const {
    std::uint16_t crc = 0;
    std::uint32_t address = start;
    std::uint32_t left = length;
    while (left > 0) {
        if (InFlash(address)) {
            const std::uint32_t inWindow = kSize - (address - kBase);
            const std::uint32_t run = left < inWindow ? left : inWindow;
            // The CRC carries over from run to run, so splitting the range at the window's edge
            // does not change the result.
            crc = SimCrc16(crc, m_bytes.get() + (address - kBase), run);
            address += run;
            left -= run;
        } else {
            crc = SimCrc16Byte(crc, 0xFF);
            ++address;
            --left;
        }
    }
    return crc;
}

void SimFlash::Poke(std::uint32_t address, const std::uint8_t* data, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        if (InFlash(address + i)) {
            // Overwrites instead of ANDing, so it can set bits without an erase.
            m_bytes[address + i - kBase] = data[i];
        }
    }
}
