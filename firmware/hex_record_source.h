#pragma once
// Where the program requests take their records from: the firmware file read record by record,
// and the range and CRC of its flash image for the verify request. CHexFile is the one that
// the programs use; the request builder sees no more of it than this, so that its tests can
// also hand it lines that no checked file holds. One thread at a time reads a source (the
// order of the link's requests keeps the window thread and the worker apart); no lock.

#include <cstdint>

class IHexRecordSource {
public:
    // The line buffer that a read goes into: no read limit is larger. As large as a request's
    // message buffer: no line that a request could carry is longer.
    static constexpr int kLineBufferSize = 1000;
    // The program requests' read limit, in characters with the terminator. The largest whose
    // longest record ((995 - 2) / 2 = 496 bytes) fits an otherwise empty request whatever its
    // escapes: command, record and CRC are 499 message bytes, at most 999 frame bytes with SOH
    // and EOT (the command byte never needs an escape), inside the 1000-byte buffers. It sizes
    // the request builder's record buffer.
    static constexpr int kProgramReadLimit = 995;

    // Moves the reading to the first line and sets records read to 0. False when there is
    // nothing to read from.
    virtual bool Restart() = 0;

    // Reads the next piece of a line: at most readLimit - 1 characters, up to and including
    // the line feed (readLimit is capped at kLineBufferSize). A piece that begins with a colon
    // is converted with CHexFile::HexToBytes into destination, counted in records read, and
    // its byte count returned; anything else returns 0 and the next call reads on after it
    // (and so does the end, where every call returns 0). destination must hold
    // (readLimit - 2) / 2 bytes. Allocates nothing.
    virtual std::uint16_t NextRecord(std::uint8_t* destination, int readLimit) = 0;

    // The aligned range of the flash image and its CRC, the same on every call whatever the
    // reading stands at. With no data record in the window: start 0, length 0, CRC 0.
    virtual void ImageChecksum(std::uint32_t& start, std::uint32_t& length, std::uint16_t& crc) = 0;

protected:
    ~IHexRecordSource() = default;
};
