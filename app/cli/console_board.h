#pragma once
// One board of the terminal tool's --all (all_boards.h): a run on the board runner that goes
// on by itself as soon as erasing may start, told through its own report (run_report.h's
// ForBoard). It does for its board what the console dialog does for the one board: a stop
// signal ends the run while that is allowed (before erasing); from erasing to the verdict it
// is put off and said so, and the run goes on to its verdict. Every board sees every signal
// (CStopSignals), so one Ctrl-C reaches them all.

#include <cstddef>
#include <cstdint>

#include "app/cli/run_report.h"
#include "app/headless/board_runner.h"

// The process's stop signals, taken once (interrupt.h) and handed to every board that asks.
// Runner thread only.
class CStopSignals {
public:
    // A signal that came since this board's last call (seen: the board's own count), or 0.
    int Next(unsigned& seen);

private:
    unsigned m_count = 0;
    int m_last = 0;
};

class CConsoleBoard final : public IBoardObserver, public IRunDriver {
public:
    CConsoleBoard(IRunReport& report, CStopSignals& stops, IClock& clock);

    // The run that this board drives: call once, right after the runner's Add.
    void Attach(CBoardRunner& runner, std::size_t run);

    // How the run ended (or where it is), its duration measured on the clock since
    // construction; the exit code 128 + signal when a signal stopped it before erasing.
    RunEnd End() const;

    void OnLogLine(const std::string& text) override;
    void OnProgress(int, int) override {}  // Programming says it, from the turns
    void OnState(BoardState state) override;
    void OnOutcome(const RunOutcome& outcome, const std::string& boxText) override;
    void OnVersion(int major, int minor) override;
    void OnFirmwareLoaded(const FirmwareSnapshot& firmware) override;
    void OnBoardOpened(const BootloaderInfo& board) override;
    void OnProgramCompleted(std::int32_t lineTotal) override;
    void OnRunLogFailed(const std::string& text) override;

    void OnIdle() override;

private:
    const CUpdateSequence& Sequence() const { return m_runner->Sequence(m_run); }
    CUpdateSequence& Sequence() { return m_runner->Sequence(m_run); }

    IRunReport& m_report;
    CStopSignals& m_stops;
    IClock& m_clock;
    CBoardRunner* m_runner = nullptr;
    std::size_t m_run = 0;
    BoardState m_state = BoardState::Starting;
    unsigned m_signalsSeen = 0;
    int m_stoppedBySignal = 0;
    bool m_deferredSaid = false;
    std::uint32_t m_startMs;
    std::uint32_t m_endMs = 0;
    bool m_ended = false;
};
