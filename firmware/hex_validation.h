#pragma once
// Checks a firmware file as it is read, in pieces of any size, and keeps the first fault; on the
// way it lays the data into the flash image and keeps each record, so that the file's text is
// read and parsed once. A valid file is: well-formed records (colon, an even number of
// hexadecimal digits, a length byte that matches, a correct checksum, types 0 to 5, at most 121
// data bytes), data that the image rules place wholly inside the flash window or at or above
// 0x9FC00000, no flash byte written by two records (flash can only clear bits, so the second
// value could never hold), some data in the window, and an end-of-file record followed by
// nothing but blank lines. CR LF reads as LF. Without it a blank or corrupt line would quietly
// end programming early, a stray record would land outside the image, and an overlap would end
// every update in a failed verification after the device was erased.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "firmware/flash_image.h"
#include "firmware/record_store.h"

struct HexFault {
    std::int32_t line = 0;  // 1-based; 0 when there is none
    std::string reason;
    // For "data overlaps line M": the image byte that two records set; the fault line is the
    // later record's, and M must be looked up in the text (OverlapFaultReason).
    std::uint32_t overlapIndex = 0;
    bool overlap = false;
};

// What the pass counts in a valid file.
struct HexScan {
    std::int32_t lineTotal = 0;    // lines; each line of a valid file is one piece of the reader
    std::int32_t recordLines = 0;  // record lines: all up to the end-of-file record
};

class CHexValidator {
public:
    // Clears image and lays the file's data into it; appends every record to records unless
    // that is null.
    CHexValidator(CFlashImage& image, CRecordStore* records);
    ~CHexValidator();
    CHexValidator(const CHexValidator&) = delete;
    CHexValidator& operator=(const CHexValidator&) = delete;

    // The file's next bytes. False once a fault is found; the rest need not be fed.
    bool Feed(const char* bytes, std::size_t count);
    // After the last bytes. True for a valid file, with its counts; false with the first fault.
    bool Finish(HexScan& scan, HexFault& fault);

private:
    class CState;
    std::unique_ptr<CState> m_state;
};

// The reason of an overlap fault: "data overlaps line M", M being the line before fault.line
// whose data set image byte fault.overlapIndex, found in the file's text (CR LF as LF).
std::string OverlapFaultReason(std::string_view text, const HexFault& fault);
