#pragma once
// The sends and time-out of each request of an update, as the sequence queues them, and the
// longest the simulated device works on one (its default timing).

#include <cstdint>

#include "link/boot_protocol.h"
#include "link/boot_settings.h"
#include "sim/sim_device.h"

struct RequestLimits {
    int attempts = 0;
    std::uint32_t timeoutMs = 0;
    std::uint32_t workMs = 0;  // erase; programming a request of at most 1000 bytes
};

inline RequestLimits LimitsOf(std::uint8_t command) {
    const SimTiming timing;
    switch (command) {
        case BOOT_CMD_READ_VERSION:
            return {kVersionAttempts, kVersionTimeoutMs, 0};
        case BOOT_CMD_ERASE:
            return {kEraseAttempts, kEraseTimeoutMs, timing.eraseMs};
        case BOOT_CMD_PROGRAM:
            return {kProgramAttempts, kProgramTimeoutMs, timing.programNsPerByte * 1000 / 1000000};
        case BOOT_CMD_READ_CRC:
            return {kCrcAttempts, kCrcTimeoutMs, 0};
        default:
            return {};
    }
}
