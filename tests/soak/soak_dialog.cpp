/*
 * Runs the update sequence in discrete turns on a virtual clock: an idle call takes at most one
 * due turn, hands its notifications to the sequence, runs the requested action and then ends the
 * turn. When no turn is due, it checks both limits and closes the dialog with a reason if one is
 * exceeded. Log lines are stamped with the virtual clock on the way to the recorder.
 */
#include "tests/soak/soak_dialog.h"

#include "link/boot_protocol.h"

CSoakDialog::CSoakDialog(CWindowTurns& turns, RunSettings settings,
                         std::chrono::milliseconds realLimit, std::uint32_t virtualCapMs)
    : CSequenceRecorder(std::move(settings), turns, &turns),
      m_turns(turns),
      m_realStart(std::chrono::steady_clock::now()),
      m_realLimit(realLimit),
      m_clockStart(turns.NowMs()),
      m_virtualCapMs(virtualCapMs) {
    // A turn that falls due wakes the loop through its own queue at once.
    turns.SetWake(&NotificationTarget());
}

void CSoakDialog::OnLogLine(const std::string& text) {
    log.push_back({m_turns.NowMs(), text});
    CSequenceRecorder::OnLogLine(text);
}

void CSoakDialog::OnIdle() {
    CWindowTurns::Turn turn;
    if (!IsClosed() && m_turns.TakeTurn(turn)) {
        for (const LinkEvent& event : turn.notes) {
            Dispatch(event);
        }
        if (turn.action && onAction) {
            onAction();
        }
        // Must come before EndTurn, so that the press still belongs to this turn.
        CSequenceRecorder::OnIdle();  // presses "EXEC UPDATE" when this turn enabled it
        m_turns.EndTurn();
        return;
    }
    CSequenceRecorder::OnIdle();
    if (IsClosed()) {
        return;
    }
    if (std::chrono::steady_clock::now() - m_realStart > m_realLimit) {
        abandoned =
            "still running after " + std::to_string(m_realLimit.count()) + " ms of real time";
    } else if (m_turns.NowMs() - m_clockStart > m_virtualCapMs) {
        // The unsigned difference stays right even if the clock wraps around.
        abandoned = "still running after " + std::to_string(m_virtualCapMs) +
                    " ms of virtual time, more than every request's every attempt could take";
    }
    if (!abandoned.empty()) {
        CloseDialog();  // the window system's end, which the sequence would refuse by now
    }
}

void CSoakDialog::OnClosed() {
    CSequenceRecorder::OnClosed();
    m_turns.Open();
}

void CSoakDialog::Dispatch(const LinkEvent& event) {
    // An earlier notification of the same turn may have closed the dialog.
    if (IsClosed()) {
        return;
    }
    Sequence().OnLinkEvent(event);
}
