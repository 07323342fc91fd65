/*
 * Checks how a byte sequence is cut into fixed-size HID reports: an ID byte first, then up to 64
 * bytes of data, then filler. The tests go through one helper that runs the real cutting code with
 * a callback in place of the device; the callback records each report and can fail at a chosen
 * one. The input is a repeatable pattern, so a test can build it again and compare it with what
 * the reports carried.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hid/hid_report.h"

namespace {

using Report = std::vector<std::uint8_t>;

// A length of zero or less still gives one byte, so the pointer passed on is valid and no negative
// number is cast to size_t. The pattern repeats only every 256 bytes, so reports next to each
// other differ: byte 0 is 1, while byte 64 is 449 mod 256 = 193.
std::vector<std::uint8_t> Sequence(int length) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length > 0 ? length : 1));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    return bytes;
}

// Writes the sequence and returns the reports handed to writeOne; failAt is the index of the
// report whose write fails (-1: none).
std::vector<Report> Send(int length, int failAt, bool& result) {
    const std::vector<std::uint8_t> bytes = Sequence(length);
    std::vector<Report> sent;
    result = WriteAsReports(bytes.data(), length, [&](const std::uint8_t* report) {
        // Copied during the call, so the record does not depend on how long the report's buffer
        // lives.
        sent.emplace_back(report, report + kReportSize);
        // The report is already stored, so size less one is its own index, and a failing report is
        // recorded too. An index is never -1, so that value makes no write fail.
        return static_cast<int>(sent.size()) - 1 != failAt;
    });
    return sent;
}

TEST(HidReport, SequencesAreCutIntoReportsWithFillerAfterTheLastByte) {
    struct Case {
        const char* name;
        int length;
        int reports;
        int dataInLast;  // bytes of the sequence in the last report
    };
    // The counts are the length divided by 64, rounded up: 130 is 64 + 64 + 2, and 1000 is 15 * 64
    // + 40.
    const Case cases[] = {
        {"one byte", 1, 1, 1},           {"exactly one report, no filler", 64, 1, 64},
        {"one byte over", 65, 2, 1},     {"three reports", 130, 3, 2},
        {"largest frame", 1000, 16, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool result = false;
        const std::vector<Report> sent = Send(c.length, -1, result);
        const std::vector<std::uint8_t> bytes = Sequence(c.length);
        ASSERT_EQ(static_cast<int>(sent.size()), c.reports);
        EXPECT_EQ(OutputReportCount(c.length), c.reports);
        EXPECT_TRUE(result);
        std::vector<std::uint8_t> carried;
        for (std::size_t k = 0; k < sent.size(); ++k) {
            EXPECT_EQ(sent[k][0], kReportId) << "report " << k;
            // Only the last report may be partly filled. For 130 bytes, reports 0 and 1 carry 64
            // each and report 2 carries 2, so its filler starts at byte 3, after the ID.
            const int data = k + 1 < sent.size() ? kReportDataSize : c.dataInLast;
            carried.insert(carried.end(), sent[k].begin() + 1, sent[k].begin() + 1 + data);
            for (int i = 1 + data; i < kReportSize; ++i) {
                EXPECT_EQ(sent[k][static_cast<std::size_t>(i)], kReportFiller)
                    << "report " << k << " byte " << i;
            }
        }
        EXPECT_EQ(carried, bytes);
    }
}

TEST(HidReport, EmptyOrNegativeLengthSendsNothing) {
    for (const int length : {0, -1, -64}) {
        // Starts as true, so the false expected below has to come from the call.
        bool result = true;
        EXPECT_TRUE(Send(length, -1, result).empty()) << length;
        EXPECT_FALSE(result) << length;
        EXPECT_EQ(OutputReportCount(length), 0) << length;
    }
}

TEST(HidReport, WriteGivesUpAtTheFirstReportThatFails) {
    struct Case {
        const char* name;
        int length;
        int failAt;  // index of the report whose write fails
    };
    const Case cases[] = {
        {"first of three", 130, 0},
        {"middle of three", 130, 1},
        {"last of three", 130, 2},
        {"only report", 10, 0},
        {"first of the largest frame", 1000, 0},
        {"middle of the largest frame", 1000, 7},
        {"last of the largest frame", 1000, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool result = true;
        const std::vector<Report> sent = Send(c.length, c.failAt, result);
        EXPECT_FALSE(result);
        // Reports 0 .. failAt were attempted, in order, and nothing after the failed one.
        ASSERT_EQ(static_cast<int>(sent.size()), c.failAt + 1);
        // The same sequence sent without a failure is the reference: the reports attempted before
        // giving up must be its first failAt + 1.
        bool complete = true;
        const std::vector<Report> whole = Send(c.length, -1, complete);
        ASSERT_TRUE(complete);
        for (std::size_t k = 0; k < sent.size(); ++k) {
            EXPECT_EQ(sent[k], whole[k]) << "report " << k;
        }
    }
}

}  // namespace
