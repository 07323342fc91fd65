#pragma once
// What the terminal tool tells about its runs, and the two forms it can take: text for people
// (TextReport: the log on standard output, a progress bar and notices on standard error) and
// JSON Lines for scripts (JsonReport). The console dialog and the board loop call these on the
// window thread. A failed write never stops the update: the reports ignore write errors.

#include <cstdint>
#include <memory>
#include <string>

#include "app/update_sequence.h"

// How one board's run ended.
struct RunEnd {
    // The sequence's outcome: kind, step, reason (kind None when stopped or without verdict).
    RunOutcome outcome;
    int exitCode = 0;
    std::string text;  // the final message ("Update Success", "Verification failed", ...)
    bool stoppedBySignal = false;
    std::uint32_t durationMs = 0;
};

// "warning: the run log PATH cannot be written (REASON); the update goes on": both forms warn
// in these words.
inline std::string RunLogWarning(const std::string& failureText) {
    return "warning: " + failureText + "; the update goes on";
}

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
    // While programming: records sent of the file's lines; done equals total once every line
    // is sent.
    virtual void Programming(std::int32_t done, std::int32_t total) = 0;
    virtual void BootloaderVersion(int major, int minor) = 0;
    // The firmware that the run writes, after its log lines; the board it opened, after its.
    virtual void Firmware(const FirmwareSnapshot& firmware) = 0;
    virtual void Board(const BootloaderInfo& board) = 0;
    // The run log cannot be written (text: which file and why): one warning on the error
    // stream for the whole process, however many runs meet it.
    virtual void RunLogFailed(const std::string& text) = 0;
    // A message for the person at the terminal (stopping, refusing to stop).
    virtual void Notice(const std::string& text) = 0;
    // The run's outcome, when the run had a board or a file to judge: a --loop's wait for a
    // board that never came (ran out, or stopped) ends with the tally alone.
    virtual void RunEnded(const RunEnd& end) = 0;
    // --loop and --all, at their end: boards updated and failed, and the exit code.
    virtual void Tally(int updated, int failed, int exitCode) = 0;

    // --all: the report of one of the boards that run at once, board (from 1) at info, into
    // the same streams, its events told as that board's (text: each line prefixed with the
    // board's short name; JSON: its own board number and clock, the device on its first
    // event). It must not outlive this report; one warning about the run log serves all.
    virtual std::unique_ptr<IRunReport> ForBoard(int board, const BootloaderInfo& info) = 0;
    // --all, at the end, before the tally: one line per board with how it ended.
    virtual void BoardSummary(int board, const BootloaderInfo& info, const RunEnd& end) = 0;
};

// The name that --all prefixes a board's lines with: its location, else (none known) its path.
inline std::string BoardShortName(const BootloaderInfo& board) {
    return board.location.empty() || board.location == kUnknownLocation ? board.path
                                                                        : board.location;
}
