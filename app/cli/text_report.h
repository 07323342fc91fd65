#pragma once
// The terminal tool's text form: each log line on out (the reason of a failure among them, just
// before its final line); message boxes as "error: TEXT" on err or TEXT on out (unless the
// last log line says the same); a progress bar on err when it is a terminal; notices and the
// one warning about the run log on err. With --all each board's lines carry its short name.

#include <cstdio>
#include <string>

#include "app/cli/run_report.h"

class CTextReport final : public IRunReport {
public:
    CTextReport(std::FILE* out, std::FILE* err, bool progressBar);

    void RunStarted(int board, bool loop) override;
    void LogLine(const std::string& text) override;
    void FinalMessage(const std::string& text, bool error) override;
    // FinalMessage for a board of --all: "[1-1.4] error: TEXT" (prefix "[1-1.4] ").
    void FinalMessage(const std::string& prefix, const std::string& text, bool error);
    void ProgressBar(int upper, int position) override;
    void Programming(std::int32_t, std::int32_t) override {}
    void BootloaderVersion(int, int) override {}        // its log line says it
    void Firmware(const FirmwareSnapshot&) override {}  // so do the firmware's lines
    void Board(const BootloaderInfo&) override {}       // and the board's
    void RunLogFailed(const std::string& text) override;
    void Notice(const std::string& text) override;
    void RunEnded(const RunEnd& end) override;
    void Tally(int updated, int failed, int exitCode) override;
    // --all: "[1-1.4] Erace Flash..."; no progress bar (one bar cannot show many boards).
    std::unique_ptr<IRunReport> ForBoard(int board, const BootloaderInfo& info) override;
    // "Board 2 [1-1.4]: Verification failed (exit code 5)"
    void BoardSummary(int board, const BootloaderInfo& info, const RunEnd& end) override;

private:
    void ClearBar();

    std::FILE* m_out;
    std::FILE* m_err;
    bool m_progressBar;
    bool m_barShown = false;
    int m_barFilled = -1;
    std::string m_lastLine;
    bool m_runLogWarned = false;
};
