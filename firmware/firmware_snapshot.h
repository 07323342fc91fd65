#pragma once
// A checked firmware file as it was read: its records as bytes, its line counts and the range
// and CRC of its flash image. Made once by CHexFile's open and never changed after, so one
// snapshot serves any number of readers at once (each link reads it through a CHexFile of its
// own, the cursor with its counters) and a loop over boards writes every board with the file
// as it was checked at the start, whatever happens on disk meanwhile.

#include <cstdint>
#include <memory>
#include <string>

#include "firmware/flash_image.h"
#include "firmware/record_store.h"

struct FirmwareSnapshot {
    std::string path;             // the path that was read, absolute (empty for text handed over)
    std::uint64_t sizeBytes = 0;  // the file's size as read
    CRecordStore records;         // every record line up to the end-of-file record, as bytes
    bool recordsKept = false;     // false when opened for the checksum alone (zelvor-hexinfo)
    std::int32_t lineTotal = 0;
    std::int32_t recordLines = 0;
    ImageChecksumResult checksum;  // the verification range and its CRC
};

using FirmwareSnapshotPtr = std::shared_ptr<const FirmwareSnapshot>;
