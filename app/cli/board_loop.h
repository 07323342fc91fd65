#pragma once
// The terminal tool's runs: one update, or with --loop one after another, board after board,
// until a stop signal between boards (or during a board: after its verdict).
//
// --loop: each board's run is one full update with its own outcome, waiting for the board to
// appear (--wait=SECONDS bounds that wait: when no board comes in time the loop ends). After
// each verdict the loop follows boards (board_tracker.h), looking every 250 ms: a new board
// that the choice takes is run on at once, opened by its path, even while the board before is
// still attached; once no served board is attached, the next run waits for a board as the
// first did. --wait=SECONDS counts from the verdict. A board is never run on twice while it
// stays attached. At the end it reports the tally. Its exit code: 0 when every board
// was updated; else the exit code of the last board that failed; 3 when no board came at all;
// 2 when the firmware file cannot be loaded (no board could be updated with it; the loop ends
// at once).

#include "app/backend_start.h"
#include "app/cli/cli_options.h"
#include "app/cli/run_report.h"
#include "link/link_platform.h"

// Runs as options say (firmware file, --wait, --loop), telling report; returns the exit code.
// runLogFolder: where each run's log goes (RunLogFolder(); empty: none).
int RunBoards(const CliOptions& options, IRunReport& report, CBackendSession& backend,
              const std::string& runLogFolder, IClock& clock = SystemClock());
