/*
 * Computes the device's CRC and converts between messages and escaped frames. Feed takes one byte
 * at a time and keeps its state between calls, so a frame may span reports; after Result::Frame
 * the caller reads the message before feeding on.
 */
#include "sim/sim_framing.h"

std::uint16_t SimCrc16Byte(std::uint16_t crc, std::uint8_t byte) {
    crc = static_cast<std::uint16_t>(crc ^ (byte << 8));
    // The top bit leaves first. From crc 0, byte 0x01 starts as 0x0100, reaches 0x8000 after seven
    // shifts, and the eighth gives 0x1021.
    for (int bit = 0; bit < 8; ++bit) {
        crc = (crc & 0x8000u) != 0 ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021u)
                                   : static_cast<std::uint16_t>(crc << 1);
    }
    return crc;
}

std::uint16_t SimCrc16(std::uint16_t crc, const std::uint8_t* data, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        crc = SimCrc16Byte(crc, data[i]);
    }
    return crc;
}

SimRequestDeframer::Result SimRequestDeframer::Feed(std::uint8_t byte) {
    if (!m_inFrame) {
        if (byte == kSimSoh) {
            m_inFrame = true;
            m_escape = false;
            m_length = 0;
            m_frameBytes = 1;
        }
        return Result::Pending;
    }
    ++m_frameBytes;
    if (m_frameBytes > kMaxFrameBytes) {
        // Too long for the device's buffer: drop it and wait for the next SOH.
        m_inFrame = false;
        return Result::Overlong;
    }
    // Comes before the switch so that an escaped SOH, EOT or DLE is stored as data. The store
    // needs no index check: SOH is counted but not stored, so m_length stays below m_frameBytes.
    if (m_escape) {
        m_escape = false;
        m_message[m_length++] = byte;
        return Result::Pending;
    }
    switch (byte) {
        case kSimSoh:
            m_length = 0;
            m_frameBytes = 1;
            return Result::Pending;
        case kSimDle:
            m_escape = true;
            return Result::Pending;
        case kSimEot:
            m_inFrame = false;
            return Result::Frame;
        default:
            m_message[m_length++] = byte;
            return Result::Pending;
    }
}

// The message 01 12 becomes the frame 01 10 01 12 04.
int SimEscapeFrame(const std::uint8_t* message, int length, std::uint8_t* out) {
    int size = 0;
    out[size++] = kSimSoh;
    for (int i = 0; i < length; ++i) {
        const std::uint8_t byte = message[i];
        if (byte == kSimSoh || byte == kSimEot || byte == kSimDle) {
            out[size++] = kSimDle;
        }
        out[size++] = byte;
    }
    out[size++] = kSimEot;
    return size;
}
