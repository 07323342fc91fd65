#pragma once
// The bootloader's frame format, both ways: SOH, the message (command, payload, CRC-16 low byte
// first) with a DLE in front of every byte that equals SOH, EOT or DLE, then EOT. There is no
// length field; the control bytes alone delimit a frame. Everything works in fixed buffers and
// allocates nothing.

#include <cstddef>
#include <cstdint>

inline constexpr std::uint8_t kFrameSoh = 0x01;  // start of frame
inline constexpr std::uint8_t kFrameEot = 0x04;  // end of frame
inline constexpr std::uint8_t kFrameDle = 0x10;  // the next byte is data, whatever its value

// The message's CRC-16, low byte first, after the command and payload.
inline constexpr std::size_t kCrcSize = 2;
// The shortest message: a command code and its CRC, no payload.
inline constexpr std::size_t kShortestMessageSize = 1 + kCrcSize;
// SOH and EOT around the escaped message.
inline constexpr std::size_t kFrameDelimiterBytes = 2;

// The request buffers, the updater's fixed sizes: a program request of eleven records of up to
// 40 data bytes (45 record bytes each) fits in both whatever its escapes (1 + 11 * 45 + 2 = 498
// message bytes, at most 998 frame bytes); a request of longer records holds back the record
// that would not fit (request_builder.h).
inline constexpr std::size_t kRequestMessageSize = 1000;  // command, payload and the CRC
inline constexpr std::size_t kTransmitBufferSize = 1000;  // SOH, escaped message, EOT
// Room for every byte a collection can hold (it never passes kReceiveDropLength), at the size
// the updater's receive buffer has always had.
inline constexpr std::size_t kReceiveBufferSize = 256;
// A collection that reaches this length is dropped before the next byte is looked at, so the
// longest response message that can be accepted is 252 bytes.
inline constexpr std::uint16_t kReceiveDropLength = 253;
static_assert(kReceiveDropLength <= kReceiveBufferSize);

constexpr bool NeedsEscape(std::uint8_t byte) {
    return byte == kFrameSoh || byte == kFrameEot || byte == kFrameDle;
}

// Frame bytes that count message bytes take once escaped (SOH and EOT not included).
std::size_t EscapedSize(const std::uint8_t* bytes, std::size_t count);

// Frames the message message[0 .. length) (command and payload). Appends the message's CRC to
// it, low byte first (message must have room for length + 2 bytes), then writes SOH, the
// escaped length + 2 bytes and EOT into frame from its start. Returns the frame's size; 0 when
// the frame would not fit into capacity bytes (frame is then left as it was; the CRC has been
// appended all the same).
std::uint16_t FrameEncoder(std::uint8_t* message, std::uint16_t length, std::uint8_t* frame,
                           std::size_t capacity);

// Reassembles one response message at a time from chunks of received bytes, across any
// number of chunks, and accepts it only when its CRC is right. Its state persists across
// calls: a frame may be split anywhere, also between a DLE and the byte it escapes.
class CFrameDecoder {
public:
    // Consumes the chunk byte by byte until it ends or a frame is accepted; the bytes after an
    // accepted frame's EOT are not examined (they are lost). Does nothing while a frame is
    // waiting to be taken. A count of 0 does nothing.
    void Decode(const std::uint8_t* bytes, std::uint16_t count);

    // A frame was accepted: its message (command, payload, CRC) is Message()[0 .. Length()).
    bool FrameComplete() const { return m_frameComplete; }
    // Clears the frame-complete flag so that decoding goes on, and empties the collection:
    // what a taken frame was made of can never complete a frame again (a stray EOT in the next
    // report would otherwise hand the same answer over once more, as the answer to whatever is
    // asked next). The bytes after it are collected from nothing, as after an SOH. Read the
    // message before: Length() is 0 afterwards.
    void TakeFrame() {
        m_frameComplete = false;
        m_receivedLength = 0;
    }

    const std::uint8_t* Message() const { return m_receive; }
    std::uint16_t Length() const { return m_receivedLength; }
    bool EscapePending() const { return m_escape; }

private:
    void Store(std::uint8_t byte);
    void OnEot();

    std::uint8_t m_receive[kReceiveBufferSize] = {};
    std::uint16_t m_receivedLength = 0;
    bool m_frameComplete = false;
    // Survives accepted frames and chunk boundaries: a DLE at the end of one chunk escapes the
    // first byte of the next.
    bool m_escape = false;
};
