#pragma once
// The updater programs' exit codes, one per way a run can end, so that scripts and launchers
// can tell. The terminal tool and the desktop app use the same table:
//   0    Update Success; with --verify "Verification successfull"; with --if-different also a
//        board that already held the file
//   1    no verdict: the run ended before the update began (CANCEL, the window closed) or in a
//        way that is not expected; also a failed write of --help or --version
//   2    Hex file loading failed (no firmware file, or not a valid one)
//   3    Device opened failed (no bootloader attached, or no access to it)
//   4    No Response from the device (at any step)
//   5    Verification failed (the device's CRC differs from the file's)
//   6    the firmware file held no record to program (a checked file always has one)
//   64   wrong usage, or the device backend could not start
//   128 + signal   stopped by a signal before erasing began: SIGHUP 129, SIGINT (Ctrl-C) 130,
//        SIGQUIT 131, SIGTERM 143 (the terminal tool)

#include "app/update_sequence.h"

enum ExitCode {
    kExitSuccess = 0,
    kExitNoVerdict = 1,
    kExitFile = 2,
    kExitDevice = 3,
    kExitNoResponse = 4,
    kExitVerification = 5,
    kExitNothingToProgram = 6,
    kExitUsage = 64,
    kExitSignalBase = 128,
};

int ExitCodeFor(CUpdateSequence::Outcome outcome);
