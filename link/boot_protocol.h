#pragma once
// Command codes of the bootloader protocol and the worker's two notifications.

#include <cstdint>

inline constexpr std::uint8_t BOOT_CMD_READ_VERSION = 1;
inline constexpr std::uint8_t BOOT_CMD_ERASE = 2;
inline constexpr std::uint8_t BOOT_CMD_PROGRAM = 3;
inline constexpr std::uint8_t BOOT_CMD_READ_CRC = 4;
inline constexpr std::uint8_t BOOT_CMD_SILENT = 5;

// Window messages (WM_USER + 1 and + 2), whatever the window system.
inline constexpr std::uint32_t WM_BOOT_RESPONSE =
    0x0401;  // wParam: code 1..4, lParam: answer bytes
inline constexpr std::uint32_t WM_BOOT_TIMEOUT =
    0x0402;  // wParam: current command 1..4, lParam: why (below)

// Why WM_BOOT_TIMEOUT: every send of the request went unanswered, or the system said that the
// device is gone (unplugged), which ends the request in flight at once.
inline constexpr std::intptr_t kTimeoutNoAnswer = 0;
inline constexpr std::intptr_t kTimeoutDeviceGone = 1;

// WM_BOOT_RESPONSE carries the answer's first two payload bytes by value (byte 0 in the low
// eight bits), not an address into the worker's receive buffer: a frame that the device sends
// unasked can then not change what the window reads.
constexpr std::intptr_t PackAnswerBytes(std::uint8_t byte0, std::uint8_t byte1) {
    return static_cast<std::intptr_t>(byte0 | (byte1 << 8));
}
constexpr std::uint8_t AnswerByte(std::intptr_t lParam, int index) {
    return static_cast<std::uint8_t>((static_cast<std::uintptr_t>(lParam) >> (8 * index)) & 0xFF);
}
