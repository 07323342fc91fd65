#pragma once
// Where the image rules put a data record of the firmware file. Shared by the image checksum
// and by the validation in CHexFile::Open, so that a file that passes validation places every
// byte exactly where the image puts it.

#include <cstdint>

// The address bases that extended address records set.
struct FlashAddressing {
    std::uint32_t linearBase = 0;
    std::uint32_t segmentBase = 0;

    // A record other than data: 0x02 sets the segment base to the value times 256 (not 16,
    // as Intel HEX has it: the device reads it so), 0x04 the linear base to the value shifted
    // by 16, and every other type clears both. high and low are the record's first two data
    // bytes.
    void Follow(std::uint8_t type, std::uint8_t high, std::uint8_t low);

    // The device address of a data record's first byte. Bit 31 is always set: the device
    // maps physical and kernel addresses onto the same flash.
    std::uint32_t DataAddress(std::uint16_t loadOffset) const {
        return (loadOffset + linearBase + segmentBase) | 0x80000000u;
    }
};

enum class DataPlace {
    Window,   // wholly inside 0x9D000000 to 0x9D4FFFFF: imaged
    LeftOut,  // at or above 0x9FC00000 (boot flash): neither imaged nor in the range
    Outside,  // anywhere else: the image cannot hold it
};

DataPlace PlaceData(std::uint32_t address, std::uint32_t count);
