#pragma once
// Checks a whole firmware text in one pass, as CHexFile::Open takes it, keeps the first fault,
// and lays the data of a valid file into the flash image on the way, so that the file is parsed
// once. A valid file is: well-formed records (colon, an even number of hexadecimal digits, a
// length byte that matches, a correct checksum, types 0 to 5, at most 121 data bytes), data that
// the image rules place wholly inside the flash window or at or above 0x9FC00000, no flash byte
// written by two records (flash can only clear bits, so the second value could never hold),
// some data in the window, and an end-of-file record followed by nothing but blank lines.
// Without it a blank or corrupt line would quietly end programming early, a stray record would
// land outside the image, and an overlap would end every update in a failed verification after
// the device was erased.

#include <cstdint>
#include <string>
#include <string_view>

#include "firmware/flash_image.h"

struct HexFault {
    std::int32_t line = 0;  // 1-based; 0 when there is none
    std::string reason;
};

// What the pass counts in a valid file.
struct HexScan {
    std::int32_t lineTotal = 0;    // lines; each line of a valid file is one piece of the reader
    std::int32_t recordLines = 0;  // record lines: all up to the end-of-file record
};

// text: the whole file with CR LF already taken as LF. On success scan has the counts and image
// holds the file's data; on failure fault says where and why, and image holds what came before
// it.
bool ValidateFirmware(std::string_view text, CFlashImage& image, HexScan& scan, HexFault& fault);
