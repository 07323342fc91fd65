/*
 * Passes one board run's events on to an IRunReport and, when idle, handles stop signals, progress
 * and the go-ahead. OnState keeps the latest state, by which OnIdle either stops the run at once
 * or puts the stop off. An outcome and a stop both fix the end time before End builds the RunEnd.
 * Attach must come before a stop can be handled, as it supplies m_runner.
 */
#include "app/cli/console_board.h"

#include "app/cli/console_dialog.h"
#include "app/cli/interrupt.h"
#include "app/cli/run_end.h"

// Each caller keeps its own seen, so one signal reaches several callers: the first raises the
// count from 0 to 1, and another whose seen is still 0 gets the same signal later.
int CStopSignals::Next(unsigned& seen) {
    if (const int signal = TakeInterrupt(); signal != 0) {
        m_last = signal;
        ++m_count;
    }
    if (seen == m_count) return 0;
    seen = m_count;
    return m_last;
}

CConsoleBoard::CConsoleBoard(IRunReport& report, CStopSignals& stops, IClock& clock)
    : m_report(report), m_stops(stops), m_clock(clock), m_startMs(clock.NowMs()) {}

void CConsoleBoard::Attach(CBoardRunner& runner, std::size_t run) {
    m_runner = &runner;
    m_run = run;
}

RunEnd CConsoleBoard::End() const {
    return RunEndOf(Sequence(), m_stoppedBySignal,
                    (m_ended ? m_endMs : m_clock.NowMs()) - m_startMs);
}

void CConsoleBoard::OnLogLine(const std::string& text) {
    m_report.LogLine(text);
}

void CConsoleBoard::OnState(BoardState state) {
    m_state = state;
}

void CConsoleBoard::OnOutcome(const RunOutcome& outcome, const std::string& /*boxText*/) {
    m_ended = true;
    m_endMs = m_clock.NowMs();
    // The box's first line alone: its reason is already out, as the log line before it.
    m_report.FinalMessage(outcome.text, outcome.IsError());
    m_report.RunEnded(End());
}

void CConsoleBoard::OnVersion(int major, int minor) {
    m_report.BootloaderVersion(major, minor);
}

void CConsoleBoard::OnFirmwareLoaded(const FirmwareSnapshot& firmware) {
    m_report.Firmware(firmware);
}

void CConsoleBoard::OnBoardOpened(const BootloaderInfo& board) {
    m_report.Board(board);
}

void CConsoleBoard::OnProgramCompleted(std::int32_t lineTotal) {
    // Reports the full total, since the last progress read in OnIdle may have fallen short of it.
    m_report.Programming(lineTotal, lineTotal);
}

void CConsoleBoard::OnRunLogFailed(const std::string& text) {
    m_report.RunLogFailed(text);
}

void CConsoleBoard::OnIdle() {
    if (const int signal = m_stops.Next(m_signalsSeen); signal != 0) {
        if (m_state != BoardState::Updating) {
            m_stoppedBySignal = signal;
            m_ended = true;
            m_endMs = m_clock.NowMs();
            Sequence().WriteRunLog(std::string(CConsoleDialog::kTextStopped) + " (signal " +
                                   std::to_string(signal) + ")");
            m_report.Notice(CConsoleDialog::kTextStopped);
            m_runner->End(m_run);
            m_report.RunEnded(End());
            // Leaves before the last step, which could otherwise start a run that was just stopped
            // in ReadyForGo.
            return;
        }
        Sequence().WriteRunLog("A stop (signal " + std::to_string(signal) +
                               ") was put off until the verdict");
        // Once per board: every further signal would only repeat it.
        if (!m_deferredSaid) m_report.Notice(CConsoleDialog::kTextCannotStop);
        m_deferredSaid = true;
    }
    if (std::int32_t done = 0, total = 0; Sequence().ProgramProgress(done, total)) {
        m_report.Programming(done, total);
    }
    // Nobody presses EXEC UPDATE here: go on as soon as the run waits for it.
    if (m_state == BoardState::ReadyForGo) Sequence().Go();
}
