#pragma once
// The terminal tool's --json form: JSON Lines on standard output, one object per event, each
// with "event", "board" (1, 2, ... with --loop; 1 otherwise) and "ms" (milliseconds since the
// board's run began), then the event's own members:
//   {"event":"log", ..., "text":"Loading Hex file..."}
//   {"event":"version", ..., "major":1,"minor":4}
//   {"event":"progress", ..., "done":120,"total":3123}   (while programming; at most every 100 ms)
//   {"event":"outcome", ..., "outcome":"success","text":"Update Success","exit_code":0,
//    "duration_ms":5230}
//   {"event":"tally","updated":2,"failed":1,"exit_code":5}   (--loop, at its end)
// Outcomes: success, verified (--verify), unchanged (--if-different: the board already held
// the file), file-failed, device-failed, no-response, verification-failed,
// nothing-to-program, stopped (by a signal before erasing), no-verdict.
// Notices for the person stay text on standard error.

#include <cstdio>
#include <string>

#include "app/cli/run_report.h"
#include "link/link_platform.h"

class CJsonReport final : public IRunReport {
public:
    static constexpr std::uint32_t kProgressPeriodMs = 100;

    CJsonReport(std::FILE* out, std::FILE* err, IClock& clock = SystemClock());

    void RunStarted(int board, bool loop) override;
    void LogLine(const std::string& text) override;
    void FinalMessage(const std::string&, bool) override {}  // the outcome event carries it
    void ProgressBar(int, int) override {}
    void Programming(std::int32_t done, std::int32_t total) override;
    void BootloaderVersion(int major, int minor) override;
    void Notice(const std::string& text) override;
    void RunEnded(const RunEnd& end) override;
    void Tally(int updated, int failed, int exitCode) override;

    // text as a JSON string, quotes included. Bytes from 0x80 up pass unchanged (the
    // program's texts are ASCII; a path is the system's bytes).
    static std::string Quote(const std::string& text);
    static const char* OutcomeName(CUpdateSequence::Outcome outcome, bool stoppedBySignal);

private:
    // Writes {"event":"NAME","board":N,"ms":T + members + }.
    void Emit(const char* event, const std::string& members);

    std::FILE* m_out;
    std::FILE* m_err;
    IClock& m_clock;
    int m_board = 1;
    std::uint32_t m_runStartMs = 0;
    bool m_progressSent = false;
    std::uint32_t m_lastProgressMs = 0;
    std::int32_t m_lastDone = -1;
};
