/*
 * Serves records from a text held in memory and works out the checksum of the image they describe.
 * PieceAt decides where each piece ends, so counting, record reading and image building all split
 * the text by one rule. NextRecord moves a shared position through the text, whereas ImageChecksum
 * walks it with its own and leaves the record reading undisturbed.
 */
#include "tests/support/unchecked_hex_reader.h"

#include <algorithm>
#include <cstring>

#include "firmware/file_snapshot.h"
#include "firmware/hex_file.h"
#include "firmware/hex_record.h"

CUncheckedHexReader::CUncheckedHexReader(std::string_view text) : m_text(text) {
    m_text.resize(TakeCrLfAsLf(m_text.data(), m_text.size()));
    for (std::size_t at = 0; at < m_text.size(); ++m_lineTotal) {
        at += PieceAt(at, kImageReadLimit);
    }
    // NextRecord returns 0 from here until Restart moves the position back.
    m_position = m_text.size();
}

bool CUncheckedHexReader::Restart() {
    m_position = 0;
    m_recordsRead = 0;
    return true;
}

std::size_t CUncheckedHexReader::PieceAt(std::size_t position, int readLimit) const {
    // The clamp keeps a piece and its terminating zero within m_line, however large the caller's
    // limit.
    readLimit = std::min(readLimit, kLineBufferSize);
    if (readLimit < 2 || position >= m_text.size()) return 0;
    // One character less than the limit: with limit 5, ":0011\n" gives ":001", then "1\n", which
    // has no colon and reads as 0.
    const std::size_t most =
        std::min(m_text.size() - position, static_cast<std::size_t>(readLimit - 1));
    const char* begin = m_text.data() + position;
    const void* feed = std::memchr(begin, '\n', most);
    return feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - begin) + 1
                           : most;
}

std::uint16_t CUncheckedHexReader::NextRecord(std::uint8_t* destination, int readLimit) {
    const std::size_t length = PieceAt(m_position, readLimit);
    if (length == 0) return 0;
    const char* piece = m_text.data() + m_position;
    // Advancing before the colon test means a piece that is no record is passed over, not met
    // again on the next call.
    m_position += length;
    if (piece[0] != ':') return 0;
    std::memcpy(m_line, piece, length);
    m_line[length] = '\0';
    ++m_recordsRead;
    return CHexFile::HexToBytes(m_line + 1, destination);
}

void CUncheckedHexReader::ImageChecksum(std::uint32_t& start, std::uint32_t& length,
                                        std::uint16_t& crc) {
    // The image is a member, so bytes from an earlier call must go first.
    m_image.Clear();
    FlashAddressing addressing;
    // Room for the largest record a 255 read limit yields (126 bytes) and for the data bytes the
    // largest length byte claims (4 + 255), whatever the line held.
    std::uint8_t record[kRecordData + 256] = {};
    char line[kImageReadLimit + 1];
    // The first piece that is no record ends the image, as it ends the programming.
    for (std::size_t position = 0;;) {
        const std::size_t size = PieceAt(position, kImageReadLimit);
        if (size == 0 || m_text[position] != ':') break;
        std::memcpy(line, m_text.data() + position, size);
        line[size] = '\0';
        position += size;
        CHexFile::HexToBytes(line + 1, record);
        const RecordPlacement placement = PlaceRecord(addressing, record);
        if (placement.data && placement.place == DataPlace::Window) {
            m_image.Place(placement.address, record + kRecordData, placement.count);
        }
    }
    const ImageChecksumResult result = m_image.Checksum();
    start = result.start;
    length = result.length;
    crc = result.crc;
}
