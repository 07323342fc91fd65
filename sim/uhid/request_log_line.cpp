/*
 * Formats one request record as a line of text, with two switches turning the command and answer
 * values into words.
 */
#include "sim/uhid/request_log_line.h"

#include <cstdio>

const char* CommandName(std::uint8_t command) {
    switch (command) {
        case 1:
            return "version";
        case 2:
            return "erase";
        case 3:
            return "program";
        case 4:
            return "crc";
        case 5:
            return "silent";
        default:
            return "unknown";
    }
}

namespace {

const char* AnswerName(SimAnswer answer) {
    switch (answer) {
        case SimAnswer::Answered:
            return "answered";
        case SimAnswer::Dropped:
            return "dropped";
        case SimAnswer::None:
            return "none";
        case SimAnswer::Lost:
            return "lost";
        case SimAnswer::Rejected:
            // Shares the return below the switch, so a value outside the enumerators still yields
            // text.
            break;
    }
    return "rejected";
}

}  // namespace

std::string FormatRequestLine(const SimRequestRecord& record, std::uint32_t startMs) {
    // Unsigned subtraction stays right if the millisecond counter wraps after the start: 5 -
    // 0xFFFFFFFB gives 10.
    const std::uint32_t ms = record.timeMs - startMs;
    // Stays empty for other commands and damaged frames, so its %s adds nothing to the line.
    char records[32] = "";
    if (record.command == 3 && record.crcGood) {
        std::snprintf(records, sizeof records, " records=%d", record.records);
    }
    char line[256];
    // The %03u keeps leading zeros in the fraction: 1005 ms prints as t=1.005, not t=1.5.
    std::snprintf(line, sizeof line,
                  "t=%u.%03u command=%u name=%s request=%d attempt=%d length=%d crc=%s%s "
                  "answer=%s",
                  ms / 1000, ms % 1000, static_cast<unsigned>(record.command),
                  CommandName(record.command), record.request, record.attempt, record.frameBytes,
                  record.crcGood ? "good" : "bad", records, AnswerName(record.answer));
    return line;
}
