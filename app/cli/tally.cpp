/*
 * Tells the tally to the report first, then writes the same numbers to the run log; a log failure
 * only adds a warning and leaves the returned exit code as it was.
 */
#include "app/cli/tally.h"

#include "app/run_log.h"

int EndWithTally(IRunReport& report, const std::string& runLogFolder, const char* label,
                 int updated, int failed, int exitCode) {
    report.Tally(updated, failed, exitCode);
    CRunLog runLog;
    runLog.Open(runLogFolder, kCliProgramName);
    runLog.Write(std::string(label) + ": boards updated: " + std::to_string(updated) +
                 ", failed: " + std::to_string(failed) + " (exit code " + std::to_string(exitCode) +
                 ")");
    if (runLog.Failed()) report.RunLogFailed(runLog.FailureText());
    return exitCode;
}
