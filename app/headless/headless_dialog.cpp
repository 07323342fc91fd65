#include "app/headless/headless_dialog.h"

#include "link/boot_protocol.h"

namespace {

// The longest real wait for a notification before the loop looks at the clock and its hooks
// again; short enough for Ctrl-C and the timer, long enough not to spin.
constexpr std::chrono::milliseconds kMaxRealWait(5);

}  // namespace

CHeadlessDialog::CHeadlessDialog(RunSettings settings, IClock& clock)
    : m_clock(clock), m_sequence(*this, std::move(settings), clock) {}

CHeadlessDialog::~CHeadlessDialog() = default;

void CHeadlessDialog::Run() {
    if (m_sequence.Title().empty()) {
        m_sequence.FormatTitle();
    }
    m_sequence.StartSequence();
    OnStarted();
    m_realMark = std::chrono::steady_clock::now();
    m_clockMark = m_clock.NowMs();
    while (!m_closed) {
        OnIdle();
        if (m_closed) {
            break;
        }
        LinkEvent event;
        if (m_queue.Take(event, kMaxRealWait)) {
            Dispatch(event);
        } else {
            KeepClockMoving();
        }
        TickIfDue();
    }
}

bool CHeadlessDialog::ClickExecUpdate() {
    if (m_closed || !m_execEnabled) {
        return false;
    }
    m_sequence.OnExecUpdate();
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
    if (m_closed || !m_sequence.RequestClose()) {
        return false;
    }
    CloseDialog();
    return true;
}

void CHeadlessDialog::AppendLog(const std::string& text) {
    m_logLines.push_back(text);
    OnLogLine(text);
}

void CHeadlessDialog::ShowMessageBox(const std::string& text, const std::string& caption,
                                     unsigned icon) {
    OnMessageBox(text, caption, icon);
}

void CHeadlessDialog::EnableExecButton(bool enable) {
    m_execEnabled = enable;
    OnButtonsChanged();
}

void CHeadlessDialog::DisableCancelButton() {
    m_cancelButtonEnabled = false;
    OnButtonsChanged();
}

void CHeadlessDialog::SetProgress(int upper, int position) {
    m_progressUpper = upper;
    m_progressPosition = position;
    OnProgressChanged();
}

void CHeadlessDialog::StartRefreshTimer(std::uintptr_t timerId, unsigned periodMs) {
    m_timerRunning = true;
    m_timerId = timerId;
    m_timerPeriodMs = periodMs;
    m_timerDueMs = m_clock.NowMs() + periodMs;
}

void CHeadlessDialog::CloseDialog() {
    if (m_closed) {
        return;
    }
    // The window is gone: its timer with it, and notifications still queued are lost.
    m_closed = true;
    m_timerRunning = false;
    OnClosed();
}

void CHeadlessDialog::Dispatch(const LinkEvent& event) {
    if (m_closed) {
        return;
    }
    m_sequence.OnLinkEvent(event);
}

void CHeadlessDialog::TickIfDue() {
    if (m_closed || !m_timerRunning) {
        return;
    }
    const std::uint32_t now = m_clock.NowMs();
    // Wrap-safe: due when the time since the due moment is not negative. Like a window
    // system's timer, ticks that were missed collapse into one.
    if (static_cast<std::int32_t>(now - m_timerDueMs) < 0) {
        return;
    }
    m_timerDueMs = now + m_timerPeriodMs;
    m_sequence.OnTimer(m_timerId);
}

void CHeadlessDialog::KeepClockMoving() {
    const auto realNow = std::chrono::steady_clock::now();
    const std::uint32_t clockNow = m_clock.NowMs();
    if (clockNow != m_clockMark) {
        m_realMark = realNow;
        m_clockMark = clockNow;
        return;
    }
    // Only a virtual clock that nobody moves stands still for milliseconds of real time.
    const auto stalled =
        std::chrono::duration_cast<std::chrono::milliseconds>(realNow - m_realMark).count();
    if (stalled >= 2) {
        m_clock.SleepMs(static_cast<std::uint32_t>(stalled));
        m_realMark = realNow;
        m_clockMark = m_clock.NowMs();
    }
}
