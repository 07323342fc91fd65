#pragma once
// The device's report quirks, shared by every backend: 65-byte reports both ways, report ID 0
// in byte 0, 64 data bytes, and 0xFF filler after the end of the data in the last output
// report of a sequence. Nothing outside hid/ and sim/ knows about reports.

#include <cstdint>

inline constexpr int kReportSize = 65;
inline constexpr int kReportDataSize = 64;
inline constexpr std::uint8_t kReportId = 0x00;
inline constexpr std::uint8_t kReportFiller = 0xFF;
inline constexpr int kReadTimeoutMs = 100;

// Number of output reports that a sequence of length bytes takes (0 for length <= 0).
int OutputReportCount(int length);

// Fills report with the output report that carries data[0 .. min(remaining, 64)): report ID 0,
// the bytes, then 0xFF up to byte 64. Returns the number of data bytes it carries.
int BuildOutputReport(std::uint8_t (&report)[kReportSize], const std::uint8_t* data, int remaining);

// Writes a sequence as output reports through writeOne(report) (true when that report was
// written), in order, and gives up at the first report that fails: the device discards a frame
// with a missing report (its CRC no longer matches), and the link's retry resends the whole
// frame, so the reports after a failed one would only hold the caller up (each can take the
// backend's whole write bound on a device that has stopped taking them). True when every
// report was written; false when one failed (no report after it is attempted) or when
// length <= 0 (nothing is sent). Allocates nothing.
template <typename WriteOne>
bool WriteAsReports(const std::uint8_t* data, int length, WriteOne&& writeOne) {
    if (length <= 0) {
        return false;
    }
    std::uint8_t report[kReportSize];
    while (length > 0) {
        const int carried = BuildOutputReport(report, data, length);
        if (!writeOne(static_cast<const std::uint8_t*>(report))) {
            return false;
        }
        data += carried;
        length -= carried;
    }
    return true;
}
