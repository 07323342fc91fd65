#pragma once
// Builds the request of each command as the device takes it: its message (command and payload)
// and the frame that carries it. A program request carries records of the firmware file, up to
// eleven, as the file holds them. Two kinds of record are held back and begin the next request:
// one that would overflow the 1000-byte message or frame, and any record but data once the
// request has a first record (it may change the device's address base, and a request taken
// twice must land in the same place both times). The CRC request carries the range and CRC of
// the file's flash image. The records come through IHexRecordSource: the link's CHexFile, or a
// test's own lines.
//
// No thread of its own and no lock: the link builds a request only while its worker has none
// in flight, and zelvor-hexinfo lists a file's requests with it directly.

#include <cstddef>
#include <cstdint>
#include <span>

#include "firmware/hex_record_source.h"
#include "link/frame_codec.h"

class CRequestBuilder {
public:
    // Records a program request reads, at most: eleven records of up to 40 data bytes fit the
    // 1000-byte request buffers whatever their escapes (frame_codec.h); twelve might not.
    static constexpr int kRecordsPerRequest = 11;
    // The longest record that one read with the program read limit can deliver: a piece of at
    // most limit - 1 characters, its colon and then pairs of digits.
    static constexpr std::size_t kMaxRecordBytes = (IHexRecordSource::kProgramReadLimit - 2) / 2;

    explicit CRequestBuilder(IHexRecordSource& file);
    CRequestBuilder(const CRequestBuilder&) = delete;
    CRequestBuilder& operator=(const CRequestBuilder&) = delete;

    // Builds the request of command and frames it. False, with an empty message and frame, when
    // the command is not 1 to 5, or for BOOT_CMD_PROGRAM when the file cannot be rewound or no
    // record is left. A program request begins at the file's first line when restartFile is
    // set, else where the previous one stopped.
    bool Build(std::uint8_t command, bool restartFile);

    // The message that was built: command and payload, without its CRC.
    std::span<const std::uint8_t> Message() const { return {m_message, m_messageLength}; }
    // Its frame: SOH, the escaped message and CRC, EOT.
    std::span<const std::uint8_t> Frame() const { return {m_transmit, m_transmitLength}; }

private:
    bool BuildProgramMessage(bool restartFile);
    void BuildCrcMessage();
    void AppendBytes(const std::uint8_t* bytes, std::size_t count);
    bool HeldRecordFits();
    void AppendHeldRecord();
    // Frames the message into the transmit buffer; the message stays as it is.
    void EncodeFrame();

    IHexRecordSource& m_file;
    // Room for the CRC that the frame encoder appends behind the message.
    std::uint8_t m_message[kRequestMessageSize + kCrcSize] = {};
    std::uint16_t m_messageLength = 0;
    std::size_t m_messageEscapedLength = 0;  // frame bytes the message takes so far
    std::uint8_t m_transmit[kTransmitBufferSize] = {};
    std::uint16_t m_transmitLength = 0;

    // A record read but not sent yet because it would not fit into the request it was read
    // for; it begins the next program request. Its read already counted in records read.
    std::uint8_t m_heldRecord[kMaxRecordBytes] = {};
    std::uint16_t m_heldLength = 0;
};
