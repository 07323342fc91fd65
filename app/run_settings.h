#pragma once
// Everything a board run is told before it starts, as one value given at construction: which
// devices it may see, which board, which plan, which firmware file, whether to wait for the
// board, and where its run log goes. A shell fills it from its command line (or the defaults)
// and never changes it during the run.

#include <cstdint>
#include <string>

#include "firmware/firmware_snapshot.h"
#include "hid/board_choice.h"
#include "hid/hid_context.h"
#include "link/boot_settings.h"

// What a run does with the board, after the version request proves the connection:
//   Update             erase, program, verify (the go comes first: EXEC UPDATE, or the
//                      terminal tool's own)
//   VerifyOnly         verify: the device's CRC over the file's range against the file's;
//                      never erases or programs
//   UpdateIfDifferent  verify first; when the board already holds the file, end there; else
//                      erase, program, verify as Update does
enum class UpdatePlan { Update, VerifyOnly, UpdateIfDifferent };

struct RunSettings {
    static constexpr std::uint32_t kWaitForever = 0;

    // The devices the run may open (the system's own in the product; a simulated bus's in the
    // -sim programs and tests).
    CHidContext devices;
    // The bootloader's USB identity.
    int vendorId = kBootVendorId;
    int productId = kBootProductId;
    // Which board: the first free one, or exactly the one with that path, serial or location.
    BoardChoice board;
    UpdatePlan plan = UpdatePlan::Update;

    // Where the firmware file is looked for: the executable's directory with its trailing
    // separator (ExecutableDirectory()); empty means that it could not be found, and the run
    // then fails rather than take a file of the same name from wherever it was started.
    std::string firmwareDirectory;
    // A firmware file of the person's choosing, used instead of the fixed name in
    // firmwareDirectory when not empty.
    std::string firmwarePath;
    // The firmware as loaded and checked already (a loop over boards loads its file once):
    // when set, the run writes this and reads no file; its log lines are the same.
    FirmwareSnapshotPtr firmware;

    // Instead of failing at once when no board opens: look for it again every 250 ms until
    // it opens, or until waitMs have passed on the clock (kWaitForever: no limit).
    bool waitForDevice = false;
    std::uint32_t waitMs = kWaitForever;

    // Every log line of the run goes to the run log in this folder too, with the program's
    // name; empty: no run log.
    std::string runLogFolder;
    std::string program;
    // The board's number in a loop over boards (from 1), for the run log; 0 outside one.
    int loopBoard = 0;
};
