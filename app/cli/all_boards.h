#pragma once
// The terminal tool's --all: every attached free bootloader at once, each in a board run of its
// own (its own link, worker and channel) on one board runner, all over one firmware snapshot
// loaded and checked once. The boards are those that a listing finds free at the start, in its
// order (--list's), numbered from 1; with --wait, the first listing that finds any (boards
// plugged later are not taken). Each board's run goes as a single run would, told through its
// own report (prefix or board number); a board's failure changes no other board's run. Stop
// signals stop the boards not yet erasing; the others run to their verdicts. At the end one
// line per board with its outcome, then the tally (updated: exit code 0; failed: every other
// end, a stopped board among them).
//
// Exit code: 0 when every board succeeded, else the code of the first board that failed in
// the listing's order. A file that cannot be loaded, or no free board (within --wait's time),
// ends as the single run does (2, 3 with the reason line).

#include <string>

#include "app/backend_start.h"
#include "app/cli/cli_options.h"
#include "app/cli/run_report.h"
#include "link/link_platform.h"

// Runs every board as options say (firmware file, plan, --wait), telling report; returns the
// exit code. runLogFolder: where each run's log goes (RunLogFolder(); empty: none).
int RunAllBoards(const CliOptions& options, IRunReport& report, CBackendSession& backend,
                 const std::string& runLogFolder, IClock& clock = SystemClock());
