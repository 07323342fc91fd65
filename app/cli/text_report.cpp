/*
 * Prints run events as text on two streams, with a progress bar that is redrawn in place on the
 * error stream. Whatever prints a line first wipes the bar through ClearBar, and flushes
 * afterwards so that the two streams keep their order on a shared terminal. For several boards at
 * once, small per-board reports put a name before their lines and forward them to the one
 * CTextReport, which holds the bar state and the run log warning flag.
 */
#include "app/cli/text_report.h"

namespace {

constexpr int kBarWidth = 40;

// One board of --all: its lines and notices through the process's text report, each with the
// board's name in front, so that lines of boards running at once can be told apart.
class CTextBoardReport final : public IRunReport {
public:
    CTextBoardReport(CTextReport& all, const BootloaderInfo& info)
        : m_all(all), m_prefix(PrefixOf(info)) {}

    void RunStarted(int, bool) override {}
    void LogLine(const std::string& text) override {
        m_all.LogLine(m_prefix + text);
        // Kept without the prefix, because FinalMessage compares it with the bare message text.
        m_lastLine = text;
    }
    void FinalMessage(const std::string& text, bool error) override {
        // As CTextReport does, but against this board's last line: another board's lines may
        // have come between.
        if (!error && text == m_lastLine) return;
        // The overload with a prefix prints unconditionally, so the check against the shared last
        // line, which may be another board's, is not made.
        m_all.FinalMessage(m_prefix, text, error);
    }
    void ProgressBar(int, int) override {}
    void Programming(std::int32_t, std::int32_t) override {}
    void BootloaderVersion(int, int) override {}
    void Firmware(const FirmwareSnapshot&) override {}
    void Board(const BootloaderInfo&) override {}
    void RunLogFailed(const std::string& text) override { m_all.RunLogFailed(text); }
    void Notice(const std::string& text) override { m_all.Notice(m_prefix + text); }
    void RunEnded(const RunEnd& end) override { m_all.RunEnded(end); }
    void Tally(int updated, int failed, int exitCode) override {
        m_all.Tally(updated, failed, exitCode);
    }
    std::unique_ptr<IRunReport> ForBoard(int board, const BootloaderInfo& info) override {
        return m_all.ForBoard(board, info);
    }
    void BoardSummary(int board, const BootloaderInfo& info, const RunEnd& end) override {
        m_all.BoardSummary(board, info, end);
    }

private:
    // "[1-1.4] ", appended piece by piece: GCC 12 at -O3 misjudges "[" + name + "] " as an
    // overlapping copy (-Wrestrict).
    static std::string PrefixOf(const BootloaderInfo& info) {
        std::string prefix = "[";
        prefix += BoardShortName(info);
        prefix += "] ";
        return prefix;
    }

    // Not owned. All boards' reports write through this one object, which is why a run log warning
    // from several of them appears once.
    CTextReport& m_all;
    const std::string m_prefix;
    std::string m_lastLine;
};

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
    // The bar is wiped before the early return below, so it goes away even when the message itself
    // is left out. An error is printed even if it repeats the last line, since it goes to the
    // other stream.
    ClearBar();
    // "Verification successfull" of --verify, or "The device already holds this firmware":
    // the log's last line on standard output already says it.
    if (!error && text == m_lastLine) return;
    FinalMessage("", text, error);
}

void CTextReport::FinalMessage(const std::string& prefix, const std::string& text, bool error) {
    ClearBar();
    std::FILE* stream = error ? m_err : m_out;
    // With prefix "[1-1.4] " and an error this gives "[1-1.4] error: Verification failed". Prefix
    // and text are passed as arguments, so a percent sign in them is printed as it is.
    std::fprintf(stream, error ? "%serror: %s\n" : "%s%s\n", prefix.c_str(), text.c_str());
    std::fflush(stream);
}

void CTextReport::ProgressBar(int upper, int position) {
    if (!m_progressBar) {
        return;
    }
    // Clamping keeps the filled part within the bar and the percentage within 0 to 100. With upper
    // 200, position 50 fills 50 * 40 / 200 = 10 cells and shows 25%. The product is formed in long
    // long so that a large position cannot overflow, and an upper of 0 gives an empty bar instead
    // of a division by zero.
    position = position < 0 ? 0 : (position > upper ? upper : position);
    const int filled =
        upper > 0 ? static_cast<int>(static_cast<long long>(position) * kBarWidth / upper) : 0;
    // Redrawn only when a cell changes, so the percentage moves in steps too: with upper 200,
    // position 54 still shows 25%, and 55 draws the 11th cell with 27%.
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
    // The carriage return without a newline draws over the previous bar; the fixed width of the
    // number leaves no stale characters behind.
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

std::unique_ptr<IRunReport> CTextReport::ForBoard(int /*board*/, const BootloaderInfo& info) {
    return std::make_unique<CTextBoardReport>(*this, info);
}

void CTextReport::BoardSummary(int board, const BootloaderInfo& info, const RunEnd& end) {
    ClearBar();
    std::fprintf(m_out, "Board %d [%s]: %s (exit code %d)\n", board, BoardShortName(info).c_str(),
                 end.text.c_str(), end.exitCode);
    std::fflush(m_out);
}

void CTextReport::ClearBar() {
    if (m_barShown) {
        // Back to the first column, then the terminal's erase to the end of the line, so the next
        // text starts on an empty row. With m_barShown false, the next ProgressBar call draws
        // again even at an unchanged fill.
        std::fputs("\r\033[K", m_err);
        std::fflush(m_err);
        m_barShown = false;
        m_barFilled = -1;
    }
}
