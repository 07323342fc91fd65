#include "app/cli/text_report.h"

namespace {

constexpr int kBarWidth = 40;

}  // namespace

CTextReport::CTextReport(std::FILE* out, std::FILE* err, bool progressBar)
    : m_out(out), m_err(err), m_progressBar(progressBar) {}

void CTextReport::RunStarted(int board, bool loop) {
    if (loop) {
        ClearBar();
        std::fprintf(m_out, "Board %d\n", board);
        std::fflush(m_out);
    }
}

void CTextReport::LogLine(const std::string& text) {
    ClearBar();
    std::fprintf(m_out, "%s\n", text.c_str());
    std::fflush(m_out);
    m_lastLine = text;
}

void CTextReport::FinalMessage(const std::string& text, bool error) {
    ClearBar();
    // "Verification successfull" of --verify, or "The device already holds this firmware":
    // the log's last line on standard output already says it.
    if (!error && text == m_lastLine) return;
    std::FILE* stream = error ? m_err : m_out;
    std::fprintf(stream, error ? "error: %s\n" : "%s\n", text.c_str());
    std::fflush(stream);
}

void CTextReport::ProgressBar(int upper, int position) {
    if (!m_progressBar) {
        return;
    }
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

void CTextReport::Notice(const std::string& text) {
    ClearBar();
    std::fprintf(m_err, "%s\n", text.c_str());
    std::fflush(m_err);
}

void CTextReport::RunLogFailed(const std::string& text) {
    if (m_runLogWarned) return;
    m_runLogWarned = true;
    Notice(RunLogWarning(text));
}

void CTextReport::RunEnded(const RunEnd& /*end*/) {
    ClearBar();
}

void CTextReport::Tally(int updated, int failed, int /*exitCode*/) {
    ClearBar();
    std::fprintf(m_out, "Boards updated: %d, failed: %d\n", updated, failed);
    std::fflush(m_out);
}

void CTextReport::ClearBar() {
    if (m_barShown) {
        std::fputs("\r\033[K", m_err);
        std::fflush(m_err);
        m_barShown = false;
        m_barFilled = -1;
    }
}
