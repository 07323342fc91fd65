#pragma once
// A board's run end as the terminal tool reports it, worked out in one place for the one-board
// dialog and for each board of --all, so that the two never tell the same end differently.

#include <cstdint>

#include "app/cli/run_report.h"
#include "app/update_sequence.h"

// The end of sequence's run: its verdict, or without one the step it was in. stoppedBySignal:
// the signal that stopped it before erasing, or 0; it counts only while there is no verdict,
// and makes the exit code 128 + signal and the text the stop's. durationMs as measured.
RunEnd RunEndOf(const CUpdateSequence& sequence, int stoppedBySignal, std::uint32_t durationMs);
