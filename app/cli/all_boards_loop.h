#pragma once
// The terminal tool's --loop --all: every socket on its own (socket_loop.h), all day. Each board
// that appears is started at once in a board run of its own on one board runner, over one
// firmware snapshot loaded and checked once, opened by its path; its lines are told as --all
// tells them (text: prefixed with the board's short name; JSON: its own board number, the
// device on its first event). The moment a board's verdict is in, its line ("Board N [name]:
// outcome (exit code E)") is told, so that the operator at the line knows which board may be
// pulled without waiting for the end; its run is let go (worker, device) at once. Stop
// signals stop new boards from starting and the boards not yet erasing; the boards erasing run
// to their verdicts. Then the tally.
//
// Exit code as --loop's (board_loop.h): 0 when every board was updated; else the exit code of
// the last board that failed; with no board at all, 3 (the wait ran out) or 128 + the signal
// (stopped); 2 when the firmware file cannot be loaded (ends at once, as a single run). A board
// stopped before erasing, or gone before it could be opened, is not counted.

#include <string>

#include "app/backend_start.h"
#include "app/cli/cli_options.h"
#include "app/cli/run_report.h"
#include "link/link_platform.h"

// Runs the loop as options say (firmware file, plan, --wait), telling report; returns the exit
// code. runLogFolder: where each run's log goes (RunLogFolder(); empty: none).
int RunAllBoardsLoop(const CliOptions& options, IRunReport& report, CBackendSession& backend,
                     const std::string& runLogFolder, IClock& clock = SystemClock());
