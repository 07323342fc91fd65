#include "link/request_builder.h"

#include <cstring>

#include "checksum/crc16.h"
#include "firmware/hex_record.h"
#include "link/boot_protocol.h"

namespace {

constexpr std::size_t EscapedByteSize(std::uint8_t byte) {
    return NeedsEscape(byte) ? 2 : 1;
}

// Every record but data may change the address base that the device adds to the data records
// after it: the extended address records set it, every other type clears it.
bool MayChangeAddressBase(const std::uint8_t* record, std::uint16_t length) {
    return length <= kRecordType ||
           static_cast<RecordType>(record[kRecordType]) != RecordType::Data;
}

}  // namespace

CRequestBuilder::CRequestBuilder(IHexRecordSource& file) : m_file(file) {}

bool CRequestBuilder::Build(std::uint8_t command, bool restartFile) {
    m_messageLength = 0;
    m_messageEscapedLength = 0;
    m_transmitLength = 0;
    switch (command) {
        case BOOT_CMD_READ_VERSION:
        case BOOT_CMD_ERASE:
        case BOOT_CMD_SILENT:
            AppendBytes(&command, 1);
            break;
        case BOOT_CMD_PROGRAM:
            AppendBytes(&command, 1);
            if (!BuildProgramMessage(restartFile)) {
                m_messageLength = 0;
                return false;
            }
            break;
        case BOOT_CMD_READ_CRC:
            BuildCrcMessage();
            break;
        default:
            return false;
    }
    EncodeFrame();
    return true;
}

void CRequestBuilder::BuildCrcMessage() {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint16_t crc = 0;
    m_file.ImageChecksum(start, length, crc);
    // The command, then the image's start and length (32 bits each) and its CRC, each least
    // significant byte first, as the device reads its payload.
    constexpr std::size_t kCrcMessageSize = 1 + 4 + 4 + 2;
    const std::uint8_t message[kCrcMessageSize] = {
        BOOT_CMD_READ_CRC,
        static_cast<std::uint8_t>(start),
        static_cast<std::uint8_t>(start >> 8),
        static_cast<std::uint8_t>(start >> 16),
        static_cast<std::uint8_t>(start >> 24),
        static_cast<std::uint8_t>(length),
        static_cast<std::uint8_t>(length >> 8),
        static_cast<std::uint8_t>(length >> 16),
        static_cast<std::uint8_t>(length >> 24),
        static_cast<std::uint8_t>(crc),
        static_cast<std::uint8_t>(crc >> 8),
    };
    AppendBytes(message, sizeof message);
}

void CRequestBuilder::AppendBytes(const std::uint8_t* bytes, std::size_t count) {
    std::memcpy(m_message + m_messageLength, bytes, count);
    m_messageLength = static_cast<std::uint16_t>(m_messageLength + count);
    m_messageEscapedLength += EscapedSize(bytes, count);
}

void CRequestBuilder::EncodeFrame() {
    // The encoder writes the CRC behind the message, in the room kept for it there; the
    // message's own length does not change.
    m_transmitLength = FrameEncoder(m_message, m_messageLength, m_transmit, kTransmitBufferSize);
}

bool CRequestBuilder::BuildProgramMessage(bool restartFile) {
    if (restartFile) {
        if (!m_file.Restart()) {
            return false;
        }
        m_heldLength = 0;  // the file starts again from its first line
    }
    if (m_heldLength == 0) {
        m_heldLength = m_file.NextRecord(m_heldRecord, IHexRecordSource::kProgramReadLimit);
        if (m_heldLength == 0) {
            return false;
        }
    }
    // Any single record fits into an otherwise empty request: at most 1 + 496 + 2 message
    // bytes, and 999 frame bytes if every one of them needs an escape.
    AppendHeldRecord();

    for (int call = 1; call < kRecordsPerRequest; ++call) {
        const std::uint16_t count =
            m_file.NextRecord(m_heldRecord, IHexRecordSource::kProgramReadLimit);
        if (count == 0) {
            continue;  // a line that is no record adds nothing; the reads go on
        }
        m_heldLength = count;
        // The device keeps the address base that the last request it took left, and takes a
        // request again when its answer was lost. A request that changed the base after some
        // of its data would put that data under the new base the second time, so a record that
        // may change it only ever begins a request; then every request lands where it did.
        if (MayChangeAddressBase(m_heldRecord, count) || !HeldRecordFits()) {
            break;  // held back: it begins the next request
        }
        AppendHeldRecord();
    }
    return true;
}

void CRequestBuilder::AppendHeldRecord() {
    AppendBytes(m_heldRecord, m_heldLength);
    m_heldLength = 0;
}

bool CRequestBuilder::HeldRecordFits() {
    const std::size_t messageLength = std::size_t{m_messageLength} + m_heldLength;
    if (messageLength + kCrcSize > kRequestMessageSize) {
        return false;
    }
    // SOH, the escaped message with its two CRC bytes, and EOT; each CRC byte takes one frame
    // byte, or two when it needs an escape.
    const std::size_t escaped = m_messageEscapedLength + EscapedSize(m_heldRecord, m_heldLength);
    if (kFrameDelimiterBytes + escaped + 2 * kCrcSize <= kTransmitBufferSize) {
        return true;  // fits however the CRC bytes come out
    }
    if (kFrameDelimiterBytes + escaped + kCrcSize > kTransmitBufferSize) {
        return false;
    }
    // On the edge: it depends on whether the CRC bytes need escapes.
    std::memcpy(m_message + m_messageLength, m_heldRecord, m_heldLength);
    const std::uint16_t crc = Crc16(m_message, static_cast<std::uint32_t>(messageLength));
    const std::size_t crcBytes = EscapedByteSize(static_cast<std::uint8_t>(crc & 0xFF)) +
                                 EscapedByteSize(static_cast<std::uint8_t>(crc >> 8));
    return kFrameDelimiterBytes + escaped + crcBytes <= kTransmitBufferSize;
}
