/*
 * Passes the events of one headless run to a report and drives the run from OnIdle. Each idle turn
 * first takes a pending stop signal, then reports programming progress, then presses the update
 * button if it is enabled. ClickCancel decides what a signal means: if it succeeds the run is
 * stopped, otherwise the signal is remembered and the run goes on.
 */
#include "app/cli/console_dialog.h"

#include "app/cli/interrupt.h"
#include "app/cli/run_end.h"
#include "link/boot_protocol.h"

CConsoleDialog::CConsoleDialog(IRunReport& report, RunSettings settings, IClock& clock)
    : CHeadlessDialog(std::move(settings), clock),
      m_report(report),
      m_clock(clock),
      m_startMs(clock.NowMs()) {}

CConsoleDialog::~CConsoleDialog() = default;

int CConsoleDialog::ExitCode() const {
    return End().exitCode;
}

RunEnd CConsoleDialog::End() const {
    // Once the dialog is closed the duration stands still at m_endMs; until then each call
    // measures up to now.
    return RunEndOf(Sequence(), m_stoppedBySignal,
                    (IsClosed() ? m_endMs : m_clock.NowMs()) - m_startMs);
}

void CConsoleDialog::OnLogLine(const std::string& text) {
    m_report.LogLine(text);
}

void CConsoleDialog::OnMessageBox(const std::string& /*text*/, const std::string& /*caption*/,
                                  bool error) {
    // Taken before the early return below, so that End has a duration for a missing board too.
    m_endMs = m_clock.NowMs();
    if (m_noBoardEndsLoop && Sequence().GetOutcome() == CUpdateSequence::Outcome::DeviceFailed) {
        return;  // the loop's end: its tally follows
    }
    // The box's first line alone: its reason is already out, as the log line before the final
    // one.
    m_report.FinalMessage(Sequence().Result().text, error);
}

void CConsoleDialog::OnProgressChanged() {
    m_report.ProgressBar(ProgressUpper(), ProgressPosition());
}

void CConsoleDialog::OnBootloaderVersion(int major, int minor) {
    m_report.BootloaderVersion(major, minor);
}

void CConsoleDialog::OnFirmwareLoaded(const FirmwareSnapshot& firmware) {
    m_report.Firmware(firmware);
}

void CConsoleDialog::OnBoardOpened(const BootloaderInfo& board) {
    m_report.Board(board);
}

void CConsoleDialog::OnProgramCompleted(std::int32_t lineTotal) {
    // Progress is otherwise polled at idle moments, which can miss the last lines, so the full
    // count is reported here.
    m_report.Programming(lineTotal, lineTotal);
}

void CConsoleDialog::OnRunLogFailed(const std::string& text) {
    m_report.RunLogFailed(text);
}

void CConsoleDialog::OnIdle() {
    if (const int signal = TakeInterrupt(); signal != 0) {
        if (ClickCancel()) {
            m_stoppedBySignal = signal;
            m_endMs = m_clock.NowMs();
            Sequence().WriteRunLog(std::string(kTextStopped) + " (signal " +
                                   std::to_string(signal) + ")");
            m_report.Notice(kTextStopped);
        } else {
            // The first signal is kept; later ones are only logged and noticed.
            if (m_deferredSignal == 0) m_deferredSignal = signal;
            Sequence().WriteRunLog("A stop (signal " + std::to_string(signal) +
                                   ") was put off until the verdict");
            m_report.Notice(kTextCannotStop);
        }
        // A closed run has no progress to report and no button to press.
        if (IsClosed()) {
            return;
        }
    }
    if (std::int32_t done = 0, total = 0; Sequence().ProgramProgress(done, total)) {
        m_report.Programming(done, total);
    }
    // The terminal's person has nothing to press: go on as soon as the button would be there.
    if (IsExecEnabled()) {
        ClickExecUpdate();
    }
}
