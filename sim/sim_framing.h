#pragma once
// The device's side of the frame format: its own request deframer and answer framer, and its
// own CRC-16/XMODEM, written apart from the host's codec so that the simulator checks that
// codec rather than repeating it.

#include <cstdint>

inline constexpr std::uint8_t kSimSoh = 0x01;
inline constexpr std::uint8_t kSimEot = 0x04;
inline constexpr std::uint8_t kSimDle = 0x10;

// CRC-16/XMODEM bit by bit, continued from crc (start with 0).
std::uint16_t SimCrc16(std::uint16_t crc, const std::uint8_t* data, std::uint32_t count);
std::uint16_t SimCrc16Byte(std::uint16_t crc, std::uint8_t byte);

// Reassembles request frames from the data bytes of output reports, byte by byte. Bytes
// outside a frame (the 0xFF filler after EOT) are disregarded; an unescaped SOH inside a
// frame starts it over; a frame longer than maxFrameBytes (SOH to EOT) is rejected whole.
class SimRequestDeframer {
public:
    static constexpr int kMaxFrameBytes = 1000;

    enum class Result { Pending, Frame, Overlong };

    Result Feed(std::uint8_t byte);

    // The unescaped message of the last completed frame (command, payload, CRC) and the frame's
    // size on the wire; valid until the next Feed.
    const std::uint8_t* Message() const { return m_message; }
    int Length() const { return m_length; }
    int FrameBytes() const { return m_frameBytes; }

private:
    std::uint8_t m_message[kMaxFrameBytes];
    int m_length = 0;
    int m_frameBytes = 0;
    bool m_inFrame = false;
    bool m_escape = false;
};

// Frames a message that already ends with its CRC: SOH, the bytes with a DLE before each
// SOH, EOT or DLE, then EOT. out must hold 2 * length + 2 bytes. Returns the frame's size.
int SimEscapeFrame(const std::uint8_t* message, int length, std::uint8_t* out);
