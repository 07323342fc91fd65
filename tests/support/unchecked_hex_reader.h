#pragma once
// A record source over any text, checked for nothing: it reads as the firmware file's record
// reader reads (pieces of at most read limit - 1 characters up to and including the line feed,
// a piece that begins with a colon converted by CHexFile::HexToBytes, anything else 0, CR LF
// taken as LF) and lays its image as the image rules do, up to the first piece that is no
// record. CHexFile opens only checked files; with this, tests show what the request builder
// does with lines that no checked file has (a blank line, a record too long for the buffers,
// data after the end), and the fuzz target compares the check's image with the one these rules
// build from the same text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "firmware/flash_image.h"
#include "firmware/hex_record_source.h"

class CUncheckedHexReader final : public IHexRecordSource {
public:
    // The image rules read each record with this limit: a line of up to 253 characters is one
    // piece, into a record buffer of 256 bytes.
    static constexpr int kImageReadLimit = 255;

    // Holds a copy of text; the reading stands at its end, as after a count.
    explicit CUncheckedHexReader(std::string_view text);

    bool Restart() override;
    std::uint16_t NextRecord(std::uint8_t* destination, int readLimit) override;
    // Laid out afresh from the first piece on every call.
    void ImageChecksum(std::uint32_t& start, std::uint32_t& length, std::uint16_t& crc) override;

    // The pieces that reads with the image's limit take from the whole text.
    std::int32_t LineTotal() const { return m_lineTotal; }
    // Pieces converted since Restart.
    std::int32_t RecordsRead() const { return m_recordsRead; }

private:
    // The length of the piece that a read with readLimit takes at position (0 at the end).
    std::size_t PieceAt(std::size_t position, int readLimit) const;

    std::string m_text;
    std::size_t m_position = 0;
    std::int32_t m_lineTotal = 0;
    std::int32_t m_recordsRead = 0;
    char m_line[kLineBufferSize + 1] = {};
    CFlashImage m_image;
};
