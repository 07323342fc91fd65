#pragma once
// The terminal tool's runs: one update, or with --loop one after another, board after board,
// until a stop signal between boards (or during a board: after its verdict).
//
// --loop: each board's run is one full update with its own outcome, waiting for the board to
// appear (--wait=SECONDS bounds that wait: when no board comes in time the loop ends). After
// each run the loop waits for that board to go away (looking every 250 ms) before the next
// run looks for a board. At the end it reports the tally. Its exit code: 0 when every board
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
