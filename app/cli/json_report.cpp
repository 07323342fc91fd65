/*
 * Writes the events of a run as JSON objects, one per line, flushed after each line. Emit puts the
 * shared members in front of a member string that its callers begin with a comma; Tally,
 * BoardSummary and UsageErrorLine build their own lines, which have no time stamp. Free text
 * passes through Quote, while numbers and fixed names go in as they are. RunStarted sets the zero
 * of the time stamps and resets the progress limit. For several boards, ForBoard makes reports
 * that share the streams and the clock and hand run log warnings back to their parent.
 */
#include "app/cli/json_report.h"

namespace {

// The length of the well-formed UTF-8 sequence that begins at text[at] (a byte from 0x80 up),
// or 0 when there is none: no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t Utf8Length(const std::string& text, std::size_t at) {
    // Reads 0 past the end of the text. No continuation byte is 0, so a sequence cut off by the
    // end fails the checks below without a length test of its own.
    const auto byte = [&](std::size_t i) -> unsigned {
        return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
    };
    const unsigned lead = byte(0);
    std::size_t length = 0;
    unsigned low = 0x80;  // the second byte's bounds, narrower after some lead bytes
    unsigned high = 0xBF;
    // 0x80 to 0xBF can only continue a sequence, and 0xC0 and 0xC1 could only begin overlong
    // forms, so the lead bytes start at 0xC2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : low;    // overlong below U+0800
        high = lead == 0xED ? 0x9F : high;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;    // overlong below U+10000
        high = lead == 0xF4 ? 0x8F : high;  // above U+10FFFF
    } else {
        return 0;
    }
    // Only the second byte has narrowed bounds. For example, ED A0 80 would be the surrogate
    // U+D800 and fails here, since A0 is above 9F.
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

CJsonReport::CJsonReport(std::FILE* out, std::FILE* err, IClock& clock)
    : m_out(out), m_err(err), m_clock(clock), m_runStartMs(clock.NowMs()) {}

void CJsonReport::RunStarted(int board, bool /*loop*/) {
    m_board = board;
    m_runStartMs = m_clock.NowMs();
    m_progressSent = false;
    // No real count is -1, so a first report of 0 lines done is not taken for a repeat.
    m_lastDone = -1;
}

void CJsonReport::LogLine(const std::string& text) {
    Emit("log", ",\"text\":" + Quote(text));
}

void CJsonReport::Programming(std::int32_t done, std::int32_t total) {
    const std::uint32_t now = m_clock.NowMs();
    // The last one is never held back: the progress ends with every line done.
    const bool last = done == total;
    // A repeated count is dropped even when it is the last, so the end of programming is written
    // once although it may be reported twice. With an event sent at 1000 ms, a new count at 1060
    // is held back and one at 1100 goes out. The unsigned difference stays right when the clock
    // wraps.
    if (done == m_lastDone ||
        (!last && m_progressSent && now - m_lastProgressMs < kProgressPeriodMs)) {
        return;
    }
    m_progressSent = true;
    m_lastProgressMs = now;
    m_lastDone = done;
    Emit("progress", ",\"done\":" + std::to_string(done) + ",\"total\":" + std::to_string(total),
         now);
}

void CJsonReport::BootloaderVersion(int major, int minor) {
    Emit("version", ",\"major\":" + std::to_string(major) + ",\"minor\":" + std::to_string(minor));
}

void CJsonReport::Firmware(const FirmwareSnapshot& firmware) {
    Emit("firmware", ",\"path\":" + Quote(firmware.path) +
                         ",\"size\":" + std::to_string(firmware.sizeBytes) + ",\"start\":\"" +
                         HexText(firmware.checksum.start, 8) +
                         "\",\"length\":" + std::to_string(firmware.checksum.length) +
                         ",\"crc\":\"" + HexText(firmware.checksum.crc, 4) + "\"");
}

void CJsonReport::Board(const BootloaderInfo& board) {
    Emit("device", BoardMembers(board));
}

std::string CJsonReport::BoardMembers(const BootloaderInfo& board) {
    return ",\"path\":" + Quote(board.path) + ",\"serial\":" + Quote(board.serial) +
           ",\"location\":" + Quote(board.location) +
           ",\"in_use\":" + (board.inUse ? "true" : "false");
}

void CJsonReport::RunLogFailed(const std::string& text) {
    // A board's own report passes the warning to its parent, whose single flag then covers all the
    // boards.
    if (m_all != nullptr) {
        m_all->RunLogFailed(text);
        return;
    }
    if (m_runLogWarned) return;
    m_runLogWarned = true;
    Notice(RunLogWarning(text));
}

std::string CJsonReport::UsageErrorLine(const std::string& text, int exitCode) {
    // Built without Emit because no run exists yet that could give a board number or a start time.
    return "{\"event\":\"usage-error\",\"text\":" + Quote(text) +
           ",\"exit_code\":" + std::to_string(exitCode) + "}\n";
}

void CJsonReport::Notice(const std::string& text) {
    std::fprintf(m_err, "%s\n", text.c_str());
    std::fflush(m_err);
}

void CJsonReport::RunEnded(const RunEnd& end) {
    const RunOutcome& outcome = end.outcome;
    std::string members = std::string(",\"outcome\":\"") +
                          OutcomeName(outcome.kind, end.stoppedBySignal) + "\",\"step\":\"" +
                          RunStepName(outcome.step) + "\",\"text\":" + Quote(end.text);
    // The optional members are left out rather than written empty, so a reader must test for their
    // presence.
    if (!outcome.reason.empty()) members += ",\"reason\":" + Quote(outcome.reason);
    if (outcome.attempts > 0) {
        members += ",\"attempts\":" + std::to_string(outcome.attempts) +
                   ",\"timeout_ms\":" + std::to_string(outcome.timeoutMs);
    }
    if (outcome.crcsKnown) {
        members += ",\"device_crc\":\"" + HexText(outcome.deviceCrc, 4) + "\",\"file_crc\":\"" +
                   HexText(outcome.fileCrc, 4) + "\"";
    }
    members += ",\"exit_code\":" + std::to_string(end.exitCode) +
               ",\"duration_ms\":" + std::to_string(end.durationMs);
    Emit("outcome", members);
}

void CJsonReport::Tally(int updated, int failed, int exitCode) {
    const std::string line = "{\"event\":\"tally\",\"updated\":" + std::to_string(updated) +
                             ",\"failed\":" + std::to_string(failed) +
                             ",\"exit_code\":" + std::to_string(exitCode) + "}\n";
    std::fputs(line.c_str(), m_out);
    std::fflush(m_out);
}

// The new report keeps a plain pointer to this one, so this one must outlive it. Its time stamps
// count from its construction unless RunStarted is called on it.
std::unique_ptr<IRunReport> CJsonReport::ForBoard(int board, const BootloaderInfo& info) {
    auto report = std::make_unique<CJsonReport>(m_out, m_err, m_clock);
    report->m_all = this;
    report->m_board = board;
    report->m_deviceMember = ",\"device\":{\"path\":" + Quote(info.path) +
                             ",\"serial\":" + Quote(info.serial) +
                             ",\"location\":" + Quote(info.location) + "}";
    return report;
}

void CJsonReport::BoardSummary(int board, const BootloaderInfo& /*info*/, const RunEnd& end) {
    const std::string line =
        "{\"event\":\"summary\",\"board\":" + std::to_string(board) + ",\"outcome\":\"" +
        OutcomeName(end.outcome.kind, end.stoppedBySignal) + "\",\"text\":" + Quote(end.text) +
        ",\"exit_code\":" + std::to_string(end.exitCode) + "}\n";
    std::fputs(line.c_str(), m_out);
    std::fflush(m_out);
}

// Goes through the text byte by byte; only a well-formed UTF-8 sequence is taken as a whole. The
// bytes E2 82 41 give two replacement characters and then A: E2 lacks its third byte, 82 cannot
// begin a sequence, and 41 is plain ASCII.
std::string CJsonReport::Quote(const std::string& text) {
    std::string quoted = "\"";
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        // Where char is signed, bytes from 0x80 up are negative, and the comparisons below would
        // go wrong without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            const std::size_t length = Utf8Length(text, at);
            if (length == 0) {
                quoted += "\\ufffd";
            } else {
                quoted.append(text, at, length);
                // The loop's own step adds the last one: a sequence of three bytes at 5 moves at
                // to 7, and the loop goes on at 8.
                at += length - 1;
            }
            continue;
        }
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
        // Only a run without a verdict gets as far as the last return, so a signal never hides a
        // real outcome.
        case Outcome::None:
            break;
    }
    return stoppedBySignal ? "stopped" : "no-verdict";
}

void CJsonReport::Emit(const char* event, const std::string& members) {
    Emit(event, members, m_clock.NowMs());
}

void CJsonReport::Emit(const char* event, const std::string& members, std::uint32_t nowMs) {
    // The line is built whole and written in one call, as the reports of several boards share the
    // stream. A run started at 5000 that has an event at 5230 gets "ms":230.
    const std::string line =
        std::string("{\"event\":\"") + event + "\",\"board\":" + std::to_string(m_board) +
        ",\"ms\":" + std::to_string(nowMs - m_runStartMs) + m_deviceMember + members + "}\n";
    // Emptied after its first use, so that only the board's first event carries the device.
    m_deviceMember.clear();
    std::fputs(line.c_str(), m_out);
    std::fflush(m_out);
}
