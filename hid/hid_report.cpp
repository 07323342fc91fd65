/*
 * Cuts a byte sequence into the fixed-size reports that WriteAsReports sends.
 */
#include "hid/hid_report.h"

#include <cstring>

int OutputReportCount(int length) {
    // Rounds up: 64 bytes take one report, 65 take two.
    return length <= 0 ? 0 : (length + kReportDataSize - 1) / kReportDataSize;
}

int BuildOutputReport(std::uint8_t (&report)[kReportSize], const std::uint8_t* data,
                      int remaining) {
    const int carried = remaining < kReportDataSize ? remaining : kReportDataSize;
    // Filled first, so a short last report keeps its tail.
    std::memset(report, kReportFiller, sizeof report);
    report[0] = kReportId;
    std::memcpy(report + 1, data, static_cast<std::size_t>(carried));
    return carried;
}
