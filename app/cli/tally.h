#pragma once
// The end of a run over several boards (--loop, --all): the tally told to the report and kept
// in the run log after the boards' own lines, in one form for both.

#include <string>

#include "app/cli/run_report.h"

// The terminal tool's name in its run logs.
inline constexpr char kCliProgramName[] = "zelvor-updater-cli";

// Tells report the tally and writes "LABEL: boards updated: N, failed: M (exit code E)" to a
// run log in runLogFolder (empty: none); a run log that cannot be written is told as a run's
// would be. Returns exitCode.
int EndWithTally(IRunReport& report, const std::string& runLogFolder, const char* label,
                 int updated, int failed, int exitCode);
