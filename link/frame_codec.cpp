/*
 * Turns messages into escaped frames, and received chunks back into messages, with a CRC-16
 * guarding both directions. Encoding measures the escaped size before it writes any frame byte.
 * Decoding strips the control bytes, collects the rest through Store and lets OnEot check the CRC;
 * an accepted frame halts it until TakeFrame.
 */
#include "link/frame_codec.h"

#include "checksum/crc16.h"

std::size_t EscapedSize(const std::uint8_t* bytes, std::size_t count) {
    std::size_t size = count;
    for (std::size_t i = 0; i < count; ++i) {
        size += NeedsEscape(bytes[i]) ? 1u : 0u;
    }
    return size;
}

std::uint16_t FrameEncoder(std::uint8_t* message, std::uint16_t length, std::uint8_t* frame,
                           std::size_t capacity) {
    const std::uint16_t crc = Crc16(message, length);
    message[length] = static_cast<std::uint8_t>(crc & 0xFF);
    message[length + 1] = static_cast<std::uint8_t>(crc >> 8);
    const std::size_t messageLength = std::size_t{length} + kCrcSize;

    // Measured with the CRC in place, as its bytes may need escapes too: message 01 has CRC
    // 0x1021, so 01 21 10 escapes to 5 bytes and frames to 7.
    const std::size_t frameSize = kFrameDelimiterBytes + EscapedSize(message, messageLength);
    if (frameSize > capacity || frameSize > UINT16_MAX) {
        return 0;
    }
    std::size_t out = 0;
    frame[out++] = kFrameSoh;
    for (std::size_t i = 0; i < messageLength; ++i) {
        if (NeedsEscape(message[i])) {
            frame[out++] = kFrameDle;
        }
        frame[out++] = message[i];
    }
    frame[out++] = kFrameEot;
    return static_cast<std::uint16_t>(out);
}

void CFrameDecoder::Decode(const std::uint8_t* bytes, std::uint16_t count) {
    for (std::uint16_t i = 0; i < count && !m_frameComplete; ++i) {
        // Checked before the byte is examined, so Store's index never passes 252.
        if (m_receivedLength >= kReceiveDropLength) {
            m_receivedLength = 0;
        }
        const std::uint8_t byte = bytes[i];
        // Comes before the control-byte tests, so an escaped SOH, EOT or DLE is stored as data.
        if (m_escape) {
            m_escape = false;
            Store(byte);
        } else if (byte == kFrameSoh) {
            m_receivedLength = 0;
        } else if (byte == kFrameDle) {
            m_escape = true;
        } else if (byte == kFrameEot) {
            OnEot();
        } else {
            Store(byte);
        }
    }
}

void CFrameDecoder::Store(std::uint8_t byte) {
    m_receive[m_receivedLength] = byte;
    ++m_receivedLength;
}

void CFrameDecoder::OnEot() {
    // An EOT that does not close a good frame changes nothing: later bytes are appended to the
    // rejected ones until an SOH starts over.
    if (m_receivedLength < kShortestMessageSize) {
        return;
    }
    // With 5 bytes collected, body is 3 and the CRC sits at indexes 3 and 4.
    const std::uint16_t body = static_cast<std::uint16_t>(m_receivedLength - kCrcSize);
    const std::uint16_t received =
        static_cast<std::uint16_t>(m_receive[body] | (m_receive[body + 1] << 8));
    if (Crc16(m_receive, body) == received) {
        m_frameComplete = true;
    }
}
