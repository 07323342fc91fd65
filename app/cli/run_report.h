#pragma once
// What the terminal tool tells about its runs, and the two forms it can take: text for people
// (TextReport: the log on standard output, a progress bar and notices on standard error) and
// JSON Lines for scripts (JsonReport). The console dialog and the board loop call these on the
// window thread. A failed write never stops the update: the reports ignore write errors.

#include <cstdint>
#include <string>

#include "app/update_sequence.h"

// How one board's run ended.
struct RunEnd {
    CUpdateSequence::Outcome outcome = CUpdateSequence::Outcome::None;
    int exitCode = 0;
    std::string text;  // the final message ("Update Success", "Verification failed", ...)
    bool stoppedBySignal = false;
    std::uint32_t durationMs = 0;
};

class IRunReport {
public:
    virtual ~IRunReport() = default;

    // A run begins (board counts from 1; more than one only with --loop).
    virtual void RunStarted(int board, bool loop) = 0;
    virtual void LogLine(const std::string& text) = 0;
    // The sequence's message box: error or information.
    virtual void FinalMessage(const std::string& text, bool error) = 0;
    // The progress bar as the window shows it (0..upper).
    virtual void ProgressBar(int upper, int position) = 0;
    // While programming: records sent of the file's lines.
    virtual void Programming(std::int32_t done, std::int32_t total) = 0;
    virtual void BootloaderVersion(int major, int minor) = 0;
    // A message for the person at the terminal (stopping, refusing to stop).
    virtual void Notice(const std::string& text) = 0;
    virtual void RunEnded(const RunEnd& end) = 0;
    // --loop, at its end: boards updated and failed, and the exit code.
    virtual void Tally(int updated, int failed, int exitCode) = 0;
};
