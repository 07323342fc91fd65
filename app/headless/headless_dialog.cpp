/*
 * Keeps what a dialog would show during a run and updates it before calling the matching hook, so
 * a hook that reads the dialog sees the new values. Clicks are checked against the same state.
 * Cancel, an accepted close request and the outcome all end in CloseDialog.
 */
#include "app/headless/headless_dialog.h"

CHeadlessDialog::CHeadlessDialog(RunSettings settings, IClock& clock, INotifyTarget* postsTo)
    : m_runner(clock), m_run(m_runner.Add(m_window, std::move(settings), &m_window, postsTo)) {}

CHeadlessDialog::~CHeadlessDialog() = default;

void CHeadlessDialog::Run() {
    m_runner.Run();
}

bool CHeadlessDialog::ClickExecUpdate() {
    if (m_closed || !m_execEnabled) {
        return false;
    }
    Sequence().Go();
    return true;
}

bool CHeadlessDialog::ClickCancel() {
    if (m_closed || !m_cancelButtonEnabled) {
        return false;
    }
    CloseDialog();
    return true;
}

bool CHeadlessDialog::RequestClose() {
    if (m_closed || !Sequence().RequestClose()) {
        return false;
    }
    CloseDialog();
    return true;
}

void CHeadlessDialog::CloseDialog() {
    if (m_closed) {
        return;
    }
    // Set before End and OnClosed, so a hook that clicks or closes again gets nowhere and OnClosed
    // runs once.
    m_closed = true;
    m_runner.End(m_run);
    OnClosed();
}

void CHeadlessDialog::CWindow::OnLogLine(const std::string& text) {
    m_dialog.m_logLines.push_back(text);
    m_dialog.OnLogLine(text);
}

void CHeadlessDialog::CWindow::OnProgress(int upper, int position) {
    m_dialog.m_progressUpper = upper;
    m_dialog.m_progressPosition = position;
    m_dialog.OnProgressChanged();
}

void CHeadlessDialog::CWindow::OnState(BoardState state) {
    // The buttons as the dialogs set them (board_events.h); CANCEL, once off, stays off.
    m_dialog.m_execEnabled = state == BoardState::ReadyForGo;
    if (state == BoardState::Updating) m_dialog.m_cancelButtonEnabled = false;
    m_dialog.OnButtonsChanged();
}

void CHeadlessDialog::CWindow::OnOutcome(const RunOutcome& outcome, const std::string& boxText) {
    // IsClosed is still false inside this hook; if the hook closes the dialog itself, the call
    // below does nothing.
    m_dialog.OnMessageBox(boxText, m_dialog.Sequence().Title(), outcome.IsError());
    m_dialog.CloseDialog();
}
