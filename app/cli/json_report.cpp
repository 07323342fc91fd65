#include "app/cli/json_report.h"

CJsonReport::CJsonReport(std::FILE* out, std::FILE* err, IClock& clock)
    : m_out(out), m_err(err), m_clock(clock), m_runStartMs(clock.NowMs()) {}

void CJsonReport::RunStarted(int board, bool /*loop*/) {
    m_board = board;
    m_runStartMs = m_clock.NowMs();
    m_progressSent = false;
    m_lastDone = -1;
}

void CJsonReport::LogLine(const std::string& text) {
    Emit("log", ",\"text\":" + Quote(text));
}

void CJsonReport::Programming(std::int32_t done, std::int32_t total) {
    const std::uint32_t now = m_clock.NowMs();
    if (done == m_lastDone || (m_progressSent && now - m_lastProgressMs < kProgressPeriodMs)) {
        return;
    }
    m_progressSent = true;
    m_lastProgressMs = now;
    m_lastDone = done;
    Emit("progress", ",\"done\":" + std::to_string(done) + ",\"total\":" + std::to_string(total));
}

void CJsonReport::BootloaderVersion(int major, int minor) {
    Emit("version", ",\"major\":" + std::to_string(major) + ",\"minor\":" + std::to_string(minor));
}

void CJsonReport::Notice(const std::string& text) {
    std::fprintf(m_err, "%s\n", text.c_str());
    std::fflush(m_err);
}

void CJsonReport::RunEnded(const RunEnd& end) {
    Emit("outcome", std::string(",\"outcome\":\"") + OutcomeName(end.outcome, end.stoppedBySignal) +
                        "\",\"text\":" + Quote(end.text) +
                        ",\"exit_code\":" + std::to_string(end.exitCode) +
                        ",\"duration_ms\":" + std::to_string(end.durationMs));
}

void CJsonReport::Tally(int updated, int failed, int exitCode) {
    const std::string line = "{\"event\":\"tally\",\"updated\":" + std::to_string(updated) +
                             ",\"failed\":" + std::to_string(failed) +
                             ",\"exit_code\":" + std::to_string(exitCode) + "}\n";
    std::fputs(line.c_str(), m_out);
    std::fflush(m_out);
}

std::string CJsonReport::Quote(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                quoted += "\\\"";
                break;
            case '\\':
                quoted += "\\\\";
                break;
            case '\n':
                quoted += "\\n";
                break;
            case '\r':
                quoted += "\\r";
                break;
            case '\t':
                quoted += "\\t";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                    quoted += escaped;
                } else {
                    quoted += c;
                }
        }
    }
    quoted += '"';
    return quoted;
}

const char* CJsonReport::OutcomeName(CUpdateSequence::Outcome outcome, bool stoppedBySignal) {
    using Outcome = CUpdateSequence::Outcome;
    switch (outcome) {
        case Outcome::Success:
            return "success";
        case Outcome::Verified:
            return "verified";
        case Outcome::Unchanged:
            return "unchanged";
        case Outcome::FileFailed:
            return "file-failed";
        case Outcome::DeviceFailed:
            return "device-failed";
        case Outcome::NoResponse:
            return "no-response";
        case Outcome::VerificationFailed:
            return "verification-failed";
        case Outcome::NothingToProgram:
            return "nothing-to-program";
        case Outcome::None:
            break;
    }
    return stoppedBySignal ? "stopped" : "no-verdict";
}

void CJsonReport::Emit(const char* event, const std::string& members) {
    const std::string line =
        std::string("{\"event\":\"") + event + "\",\"board\":" + std::to_string(m_board) +
        ",\"ms\":" + std::to_string(m_clock.NowMs() - m_runStartMs) + members + "}\n";
    std::fputs(line.c_str(), m_out);
    std::fflush(m_out);
}
