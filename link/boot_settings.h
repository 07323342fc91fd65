#pragma once
// Compiled-in settings of the updater. No file, registry value, environment variable or option
// changes them.

#include <cstdint>

// USB identity of the bootloader's HID interface. 0x1209/0x0001 is a pair that an open USB ID
// registry reserves for testing; it is not the identity of any real product.
inline constexpr int kBootVendorId = 0x1209;
inline constexpr int kBootProductId = 0x0001;

// Attempts and time-outs (ms) of the requests that the window queues.
inline constexpr std::uint16_t kVersionAttempts = 30;
inline constexpr std::uint16_t kVersionTimeoutMs = 200;
inline constexpr std::uint16_t kEraseAttempts = 3;
inline constexpr std::uint16_t kEraseTimeoutMs = 5000;
inline constexpr std::uint16_t kProgramAttempts = 3;
inline constexpr std::uint16_t kProgramTimeoutMs = 500;
inline constexpr std::uint16_t kCrcAttempts = 3;
inline constexpr std::uint16_t kCrcTimeoutMs = 5000;
