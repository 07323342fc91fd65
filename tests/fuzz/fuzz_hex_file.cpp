// libFuzzer target for the firmware file: whatever a file holds, opening it, reading its records
// and building its image stay inside their buffers, and the image range keeps its shape.
// Each input is read twice: checked, as the updater opens it, and unchecked, as the record
// reader and the image rules meet whatever lines a file holds (the tests' unchecked reader).
// For a file that passes the check, the records and the image that the check keeps from its one
// pass must equal the ones that those rules read from the same text; and checked in pieces, as
// a file is read, it gets the same verdict as checked whole.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/flash_image.h"
#include "firmware/hex_file.h"
#include "firmware/hex_validation.h"
#include "tests/support/unchecked_hex_reader.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// Every record read until the first 0, back to back, and the image's range and CRC.
struct ReadBack {
    std::vector<std::uint8_t> records;
    ImageChecksumResult image;
};

template <typename Source>
ReadBack ReadEverything(Source& source, int readLimit) {
    ReadBack read;
    source.Restart();
    std::uint8_t record[IHexRecordSource::kLineBufferSize / 2];
    int records = 0;
    while (const std::uint16_t count = source.NextRecord(record, readLimit)) {
        read.records.insert(read.records.end(), record, record + count);
        ++records;
    }
    Check(source.RecordsRead() >= records);
    Check(source.RecordsRead() <= source.LineTotal());

    ImageChecksumResult& image = read.image;
    source.ImageChecksum(image.start, image.length, image.crc);
    if (image.start == 0) {
        Check(image.length == 0 && image.crc == 0);
        return read;
    }
    // The range starts 4-aligned inside the window and ends at most two bytes past it.
    Check(image.start % 4 == 0);
    Check(image.start >= kFlashWindowBase);
    Check(image.start + image.length <= kFlashWindowBase + kFlashWindowSize + 2);
    return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CHexFile validated;  // one for the whole run, as in the updater
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const bool valid = validated.OpenText(text);
    if (valid) {
        Check(validated.FaultText().empty());
        Check(validated.LineTotal() > 0);
    } else {
        Check(validated.OpenError() == HexOpenError::Invalid);
        Check(validated.FaultText().rfind("line ", 0) == 0);
        Check(!validated.IsOpen());
    }
    CUncheckedHexReader unchecked(text);
    if (valid) {
        const ReadBack checked = ReadEverything(validated, IHexRecordSource::kProgramReadLimit);
        const ReadBack read = ReadEverything(unchecked, CUncheckedHexReader::kImageReadLimit);
        Check(checked.records == read.records);
        Check(checked.image.start == read.image.start &&
              checked.image.length == read.image.length && checked.image.crc == read.image.crc);
        Check(validated.LineTotal() == unchecked.LineTotal());
    } else {
        ReadEverything(unchecked, CUncheckedHexReader::kImageReadLimit);
        ReadEverything(unchecked, IHexRecordSource::kProgramReadLimit);
    }

    // Checked in pieces of another size, as a file is read: the same verdict, line and reason.
    {
        const std::size_t piece = size == 0 ? 1 : data[0] % 61 + 1;
        static CFlashImage image;  // the validator clears it
        CHexValidator validator(image, nullptr);
        for (std::size_t at = 0; at < size; at += piece) {
            if (!validator.Feed(text.data() + at, std::min(piece, size - at))) break;
        }
        HexScan scan;
        HexFault fault;
        const bool pieces = validator.Finish(scan, fault);
        Check(pieces == valid);
        if (pieces) {
            Check(scan.lineTotal == validated.LineTotal());
            const ImageChecksumResult laid = image.Checksum();
            std::uint32_t start = 0;
            std::uint32_t length = 0;
            std::uint16_t crc = 0;
            validated.ImageChecksum(start, length, crc);
            Check(laid.start == start && laid.length == length && laid.crc == crc);
        } else if (!fault.overlap) {
            Check(validated.FaultText() ==
                  "line " + std::to_string(fault.line) + ": " + fault.reason);
        }
    }

    // The conversion alone, on the raw bytes as text.
    const std::string terminated(text);
    std::vector<std::uint8_t> bytes(size / 2 + 1);
    Check(CHexFile::HexToBytes(terminated.c_str(), bytes.data()) <= size / 2);
    return 0;
}
