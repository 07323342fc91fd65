// The report sizes that the search reads from an interface's report descriptor: the
// bootloader's own, other interfaces that share its USB identity, numbered reports, and
// descriptors that are broken in each way the parser refuses.

#include "hid/report_descriptor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/uhid/uhid_report_descriptor.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Of(const std::uint8_t* begin, std::size_t size) {
    return Bytes(begin, begin + size);
}

// Each row is parsed, its sizes are compared, and the parsed sizes then go to
// HasBootloaderReports. That answer needs exactly 64 bytes in and 64 out: the rows with 63 or 65
// each way are turned down, while numbered reports with 64 each way are accepted.
TEST(ReportDescriptor, SizesOfEachKindOfReport) {
    // Vendor page, one collection, 8-bit fields.
    const Bytes open = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08};
    // Puts a row's items inside the opened collection and closes it, so the row lists only what it
    // is about. The 8-bit field size set in the opening holds until the row changes it.
    const auto with = [&open](Bytes items) {
        Bytes all = open;
        all.insert(all.end(), items.begin(), items.end());
        all.push_back(0xC0);
        return all;
    };
    struct Case {
        const char* name;
        Bytes descriptor;
        HidReportSizes sizes;
        // Kept apart from the sizes because a descriptor can be well formed and still belong to
        // another interface.
        bool bootloader;
    };
    // In the push row, the input is counted with the values set after the push and gives 1 byte;
    // the output comes after the pop, is counted with the restored values and gives 64. In the row
    // of added fields, a few output bits still take a whole byte.
    const Case cases[] = {
        {"the bootloader's",
         Of(kBootloaderReportDescriptor, sizeof kBootloaderReportDescriptor),
         {64, 64, 0, false},
         true},
        {"another interface's: 8 bytes in, 1 out",
         Of(kOtherInterfaceReportDescriptor, sizeof kOtherInterfaceReportDescriptor),
         {8, 1, 0, false},
         false},
        // Modifier bits, a reserved byte and six keys in; five LED bits and padding out.
        {"a boot keyboard's",
         {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15,
          0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08,
          0x81, 0x01, 0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91,
          0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06, 0x75, 0x08, 0x15, 0x00,
          0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0},
         {8, 1, 0, false},
         false},
        {"nothing at all", {}, {0, 0, 0, false}, false},
        {"input only", with({0x95, 0x40, 0x81, 0x02}), {64, 0, 0, false}, false},
        {"one byte short each way",
         with({0x95, 0x3F, 0x81, 0x02, 0x91, 0x02}),
         {63, 63, 0, false},
         false},
        {"65 bytes each way",
         with({0x95, 0x41, 0x81, 0x02, 0x91, 0x02}),
         {65, 65, 0, false},
         false},
        // Fields add up; bits round up to whole bytes.
        {"fields added up",
         with({0x95, 0x20, 0x81, 0x02, 0x81, 0x02, 0x75, 0x01, 0x95, 0x03, 0x91, 0x02, 0x75, 0x08,
               0x95, 0x40, 0xB1, 0x02}),
         {64, 1, 64, false},
         false},
        // Report ID 1 carries the bootloader's 64 bytes, ID 2 a short input: the longest of a
        // kind counts, as Windows' capabilities give it.
        {"numbered reports",
         with({0x85, 0x01, 0x95, 0x40, 0x81, 0x02, 0x91, 0x02, 0x85, 0x02, 0x95, 0x08, 0x81, 0x02}),
         {64, 64, 0, true},
         true},
        {"a push keeps the sizes that a pop brings back",
         with({0x95, 0x40, 0xA4, 0x75, 0x01, 0x95, 0x01, 0x81, 0x02, 0xB4, 0x91, 0x02}),
         {1, 64, 0, false},
         false},
        {"a four-byte count",
         with({0x97, 0x40, 0x00, 0x00, 0x00, 0x81, 0x02, 0x91, 0x02}),
         {64, 64, 0, false},
         true},
        {"a long item is passed over",
         with({0xFE, 0x02, 0x10, 0x81, 0x02, 0x95, 0x40, 0x81, 0x02, 0x91, 0x02}),
         {64, 64, 0, false},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each row, so no size can be left over from the descriptor before.
        HidReportSizes sizes;
        // The sizes mean something only after a successful parse, so a refusal ends the test here.
        // The row with no bytes passes length 0 and a pointer that may be null; it must succeed
        // with all sizes zero.
        ASSERT_TRUE(ParseReportSizes(c.descriptor.data(), c.descriptor.size(), sizes));
        EXPECT_EQ(sizes.inputBytes, c.sizes.inputBytes);
        EXPECT_EQ(sizes.outputBytes, c.sizes.outputBytes);
        EXPECT_EQ(sizes.featureBytes, c.sizes.featureBytes);
        EXPECT_EQ(sizes.reportIds, c.sizes.reportIds);
        EXPECT_EQ(HasBootloaderReports(sizes), c.bootloader);
    }
}

// A refusal has to leave the caller's values alone even when the fault comes late, after items
// that were already read and counted. In the row of the growing report, each field fits by itself
// and only their sum passes the limit, so the check has to follow the running total.
TEST(ReportDescriptor, RefusesABrokenDescriptorAndLeavesTheSizes) {
    Bytes tooDeep;
    // One push more than the 16 levels allowed, and no pop, so the depth alone is the reason for
    // refusing.
    for (int i = 0; i < 17; ++i) tooDeep.push_back(0xA4);
    struct Case {
        const char* name;
        Bytes descriptor;
    };
    const Case cases[] = {
        {"an item cut short", {0x06, 0x00}},
        {"a four-byte item cut short", {0x97, 0x40, 0x00}},
        {"a long item cut short", {0xFE, 0x05, 0x10, 0x00}},
        {"a long item without its tag", {0xFE}},
        {"a pop without a push", {0xB4}},
        {"pushes nested deeper than 16", tooDeep},
        {"report ID 0", {0x85, 0x00}},
        {"report ID above 255", {0x86, 0x00, 0x01}},
        {"a report of more than 65535 bytes",
         {0x75, 0x08, 0x97, 0x00, 0x00, 0x01, 0x00, 0x81, 0x02}},
        {"a report that grows past 65535 bytes",
         {0x75, 0x08, 0x96, 0xFF, 0x7F, 0x81, 0x02, 0x81, 0x02, 0x81, 0x02}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Values that differ from each other and that no row's items would give, so a parser that
        // wrote its partial results or reset the sizes before failing would show up below.
        HidReportSizes sizes{7, 8, 9, true};
        // An EXPECT, so that after a wrong acceptance the sizes are still compared and the
        // remaining rows still run.
        EXPECT_FALSE(ParseReportSizes(c.descriptor.data(), c.descriptor.size(), sizes));
        EXPECT_EQ(sizes.inputBytes, 7);
        EXPECT_EQ(sizes.outputBytes, 8);
    }
}

}  // namespace
