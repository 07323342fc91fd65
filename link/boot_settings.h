#pragma once
// Compiled-in settings of the updater. No file, registry value, environment variable or option
// changes them.

#include <cstdint>

// USB identity of the bootloader's HID interface (kBootVendorId, kBootProductId, kBootIdText):
// the build option ZELVOR_BOOT_ID, 1209:0001 unless the build names another. That pair is one
// that an open USB ID registry reserves for testing; it is not the identity of any real product.
#include "zelvor_boot_id.h"

// Attempts and time-outs (ms) of the requests that the window queues.
inline constexpr std::uint16_t kVersionAttempts = 30;
inline constexpr std::uint16_t kVersionTimeoutMs = 200;
inline constexpr std::uint16_t kEraseAttempts = 3;
inline constexpr std::uint16_t kEraseTimeoutMs = 5000;
inline constexpr std::uint16_t kProgramAttempts = 3;
inline constexpr std::uint16_t kProgramTimeoutMs = 500;
inline constexpr std::uint16_t kCrcAttempts = 3;
inline constexpr std::uint16_t kCrcTimeoutMs = 5000;
