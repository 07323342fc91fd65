#include "app/cli/console_dialog.h"

#include "app/cli/interrupt.h"

namespace {

constexpr int kBarWidth = 40;

}  // namespace

int ExitCodeFor(CUpdateSequence::Outcome outcome) {
    using Outcome = CUpdateSequence::Outcome;
    switch (outcome) {
        case Outcome::Success:
            return kExitSuccess;
        case Outcome::FileFailed:
            return kExitFile;
        case Outcome::DeviceFailed:
            return kExitDevice;
        case Outcome::NoResponse:
            return kExitNoResponse;
        case Outcome::VerificationFailed:
            return kExitVerification;
        case Outcome::NothingToProgram:
            return kExitNothingToProgram;
        case Outcome::None:
            break;
    }
    return kExitUnexpected;
}

CConsoleDialog::CConsoleDialog(std::FILE* out, std::FILE* err, bool progressBar, IClock& clock)
    : CHeadlessDialog(clock), m_out(out), m_err(err), m_progressBar(progressBar) {}

CConsoleDialog::~CConsoleDialog() = default;

int CConsoleDialog::ExitCode() const {
    if (m_stoppedBySignal != 0 && GetOutcome() == Outcome::None) {
        return kExitSignalBase + m_stoppedBySignal;
    }
    return ExitCodeFor(GetOutcome());
}

void CConsoleDialog::OnLogLine(const std::string& text) {
    ClearBar();
    std::fprintf(m_out, "%s\n", text.c_str());
    std::fflush(m_out);
}

void CConsoleDialog::OnMessageBox(const std::string& text, const std::string& /*caption*/,
                                  unsigned icon) {
    ClearBar();
    if (icon == kIconError) {
        std::fprintf(m_err, "error: %s\n", text.c_str());
        std::fflush(m_err);
    } else {
        std::fprintf(m_out, "%s\n", text.c_str());
        std::fflush(m_out);
    }
}

void CConsoleDialog::OnProgressChanged() {
    if (!m_progressBar) {
        return;
    }
    const int upper = ProgressUpper();
    int position = ProgressPosition();
    position = position < 0 ? 0 : (position > upper ? upper : position);
    const int filled =
        upper > 0 ? static_cast<int>(static_cast<long long>(position) * kBarWidth / upper) : 0;
    if (m_barShown && filled == m_barFilled) {
        return;
    }
    char bar[kBarWidth + 1];
    for (int i = 0; i < kBarWidth; ++i) {
        bar[i] = i < filled ? '#' : '-';
    }
    bar[kBarWidth] = '\0';
    const int percent =
        upper > 0 ? static_cast<int>(static_cast<long long>(position) * 100 / upper) : 0;
    std::fprintf(m_err, "\r[%s] %3d%%", bar, percent);
    std::fflush(m_err);
    m_barShown = true;
    m_barFilled = filled;
}

void CConsoleDialog::OnStarted() {
    ReceiveInterruptsHere();
}

void CConsoleDialog::OnIdle() {
    if (const int signal = TakeInterrupt(); signal != 0) {
        ClearBar();
        if (ClickCancel()) {
            m_stoppedBySignal = signal;
            std::fprintf(m_err, "Stopped before erasing; the device was not changed.\n");
        } else {
            std::fprintf(m_err,
                         "Cannot stop now: erasing has begun, and stopping would leave the device "
                         "without a firmware. Finishing the update.\n");
        }
        std::fflush(m_err);
        if (IsClosed()) {
            return;
        }
    }
    // The terminal's person has nothing to press: go on as soon as the button would be there.
    if (IsExecEnabled()) {
        ClickExecUpdate();
    }
}

void CConsoleDialog::OnClosed() {
    ClearBar();
}

void CConsoleDialog::ClearBar() {
    if (m_barShown) {
        std::fputs("\r\033[K", m_err);
        std::fflush(m_err);
        m_barShown = false;
        m_barFilled = -1;
    }
}
