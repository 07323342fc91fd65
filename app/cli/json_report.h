#pragma once
// The terminal tool's --json form: JSON Lines on standard output, one object per event, each
// with "event", "board" (1, 2, ... with --loop and --all; 1 otherwise) and "ms" (milliseconds
// since the board's run began), then the event's own members; with --all the first event of
// each board also has "device":{"path":...,"serial":...,"location":...}, which board it is:
//   {"event":"log", ..., "text":"Loading Hex file..."}
//   {"event":"firmware", ..., "path":"/home/ann/fw/Zelvor_Ver121_Main.hex","size":11028,
//    "start":"0x9D000000","length":4000,"crc":"0x885B"}
//   {"event":"device", ..., "path":"/dev/hidraw3","serial":"0042","location":"1-1.4",
//    "in_use":false}                                   (the board opened; --list's shape)
//   {"event":"version", ..., "major":1,"minor":4}
//   {"event":"progress", ..., "done":120,"total":3123}   (while programming; at most every
//                                                          100 ms, and done = total at the end)
//   {"event":"outcome", ..., "outcome":"success","step":"verify","text":"Update Success",
//    "exit_code":0,"duration_ms":5230}   and, where they apply, "reason", "attempts" and
//    "timeout_ms" (no answer), "device_crc" and "file_crc" (every end that compared CRCs)
//   {"event":"summary","board":2,"outcome":"verification-failed","text":"Verification failed",
//    "exit_code":5}                                    (--all, one per board at the end)
//   {"event":"tally","updated":2,"failed":1,"exit_code":5}   (--loop and --all, at the end)
//   {"event":"usage-error","text":"unknown option --force","exit_code":64}
// Outcomes: success, verified (--verify), unchanged (--if-different: the board already held
// the file), file-failed, device-failed, no-response, verification-failed,
// nothing-to-program, stopped (by a signal before erasing), no-verdict. Steps: file, device,
// version, erase, program, verify. CRCs and addresses are strings in hexadecimal ("0x885B"),
// as the log writes them. Notices for the person stay text on standard error.

#include <cstdio>
#include <string>

#include "app/cli/run_report.h"
#include "link/link_platform.h"

class CJsonReport final : public IRunReport {
public:
    // Progress events at most this often: ten a second follow the bar smoothly, where one per
    // program request (dozens a second) would flood a reader.
    static constexpr std::uint32_t kProgressPeriodMs = 100;

    CJsonReport(std::FILE* out, std::FILE* err, IClock& clock = SystemClock());

    void RunStarted(int board, bool loop) override;
    void LogLine(const std::string& text) override;
    void FinalMessage(const std::string&, bool) override {}  // the outcome event carries it
    void ProgressBar(int, int) override {}
    void Programming(std::int32_t done, std::int32_t total) override;
    void BootloaderVersion(int major, int minor) override;
    void Firmware(const FirmwareSnapshot& firmware) override;
    void Board(const BootloaderInfo& board) override;
    void RunLogFailed(const std::string& text) override;
    void Notice(const std::string& text) override;
    void RunEnded(const RunEnd& end) override;
    void Tally(int updated, int failed, int exitCode) override;
    std::unique_ptr<IRunReport> ForBoard(int board, const BootloaderInfo& info) override;
    void BoardSummary(int board, const BootloaderInfo& info, const RunEnd& end) override;

    // text as a JSON string, quotes included, that every strict parser takes: UTF-8 passes
    // unchanged; each byte that is not part of well-formed UTF-8 (a file name is the system's
    // bytes, in any encoding) becomes U+FFFD, written "\ufffd"; control bytes are escaped.
    static std::string Quote(const std::string& text);
    static const char* OutcomeName(CUpdateSequence::Outcome outcome, bool stoppedBySignal);
    // The members that --list and the device event share: "path", "serial", "location",
    // "in_use", each after a comma.
    static std::string BoardMembers(const BootloaderInfo& board);
    // The one line that a refused command line gives with --json, line feed included.
    static std::string UsageErrorLine(const std::string& text, int exitCode);

private:
    // Writes {"event":"NAME","board":N,"ms":T + members + }.
    void Emit(const char* event, const std::string& members);
    // Stamped with nowMs: the time that the caller judged the event by (the progress's
    // period), so that the stamps keep the period that was kept.
    void Emit(const char* event, const std::string& members, std::uint32_t nowMs);

    std::FILE* m_out;
    std::FILE* m_err;
    IClock& m_clock;
    // --all: the process's report, which warns about the run log once for every board.
    CJsonReport* m_all = nullptr;
    // --all: the "device" member that the board's next event carries (then empty).
    std::string m_deviceMember;
    int m_board = 1;
    std::uint32_t m_runStartMs = 0;
    bool m_progressSent = false;
    std::uint32_t m_lastProgressMs = 0;
    std::int32_t m_lastDone = -1;
    bool m_runLogWarned = false;
};
