// libFuzzer target for the firmware file: whatever a file holds, opening it, reading its records
// and building its image stay inside their buffers, and the image range keeps its shape.
// Each input is opened twice: validated, as the updater opens it, and unvalidated, as the record
// reader and the image rules meet whatever lines a file holds. For a file that passes the check,
// the image that the check builds in its one pass must equal the one that the record reader's
// rules build from the same text; and checked in pieces, as a file is read, it gets the same
// verdict as checked whole.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/flash_image.h"
#include "firmware/hex_file.h"
#include "firmware/hex_validation.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

ImageChecksumResult ReadEverything(CHexFile& file, int readLimit) {
    file.Restart();
    std::uint8_t record[CHexFile::kLineBufferSize / 2];
    int records = 0;
    while (file.NextRecord(record, readLimit) != 0) ++records;
    Check(file.RecordsRead() >= records);
    Check(file.RecordsRead() <= file.LineTotal());

    ImageChecksumResult image;
    file.ImageChecksum(image.start, image.length, image.crc);
    if (image.start == 0) {
        Check(image.length == 0 && image.crc == 0);
        return image;
    }
    // The range starts 4-aligned inside the window and ends at most two bytes past it.
    Check(image.start % 4 == 0);
    Check(image.start >= kFlashWindowBase);
    Check(image.start + image.length <= kFlashWindowBase + kFlashWindowSize + 2);
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CHexFile validated;  // one image each for the whole run, as in the updater
    static CHexFile unvalidated;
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
    Check(unvalidated.OpenText(text, HexCheck::CountOnly));
    if (valid) {
        const ImageChecksumResult checked = ReadEverything(validated, CHexFile::kProgramReadLimit);
        const ImageChecksumResult read = ReadEverything(unvalidated, CHexFile::kImageReadLimit);
        Check(checked.start == read.start && checked.length == read.length &&
              checked.crc == read.crc);
        Check(validated.LineTotal() == unvalidated.LineTotal());
    } else {
        ReadEverything(unvalidated, CHexFile::kImageReadLimit);
        ReadEverything(unvalidated, CHexFile::kProgramReadLimit);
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
