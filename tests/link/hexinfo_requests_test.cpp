// zelvor-hexinfo --requests as a user runs it: the frames that the updater will send for a
// file, one line each, and the exit codes of the plain call.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "checksum/crc16.h"
#include "tests/link/frame_builder.h"
#include "tests/link/hex_fixture.h"
#include "tests/support/process_run.h"

#ifndef ZELVOR_HEXINFO
#error "the build passes the path of zelvor-hexinfo"
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

ProcessResult RunHexinfo(const std::string& scratch, const std::string& arguments) {
    return RunProgram(ZELVOR_HEXINFO, arguments, scratch);
}

std::string HexLine(const Bytes& frame) {
    std::string line;
    char pair[3];
    for (std::uint8_t byte : frame) {
        std::snprintf(pair, sizeof pair, "%02X", byte);
        line += pair;
    }
    return line + "\n";
}

// The program request of the records [begin, end) of the file.
Bytes ProgramMessage(const std::vector<Bytes>& records, std::size_t begin, std::size_t end) {
    Bytes message = {0x03};
    for (std::size_t i = begin; i < end; ++i) {
        for (const std::uint8_t byte : records[i]) message.push_back(byte);
    }
    return message;
}

TEST(HexinfoRequests, PrintsEveryRequestFrameOfAFile) {
    // 23 lines: three program requests of 11, 11 and 1 records (the end-of-file record begins
    // a request of its own), then the CRC request over the 336 data bytes at 0x9D000000.
    const auto value = [](int i) { return static_cast<std::uint8_t>(i * 5 + 1); };
    const HexFixture file(ImageRecords(21, 16, value));
    const std::vector<Bytes>& records = file.Records();
    Bytes image(336);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = value(static_cast<int>(i));
    const std::uint16_t crc = Crc16(image.data(), static_cast<std::uint32_t>(image.size()));
    const std::string frames = HexLine(BuildFrame(ProgramMessage(records, 0, 11))) +
                               HexLine(BuildFrame(ProgramMessage(records, 11, 22))) +
                               HexLine(BuildFrame(ProgramMessage(records, 22, 23))) +
                               HexLine(BuildFrame({0x04, 0x00, 0x00, 0x00, 0x9D, 0x50, 0x01, 0x00,
                                                   0x00, static_cast<std::uint8_t>(crc & 0xFF),
                                                   static_cast<std::uint8_t>(crc >> 8)}));

    std::vector<Bytes> broken = records;
    broken[1].back() ^= 0x01;  // record checksum mismatch on line 2
    const HexFixture invalid(broken);

    struct Case {
        const char* name;
        std::string arguments;
        int exitCode;
        std::string out;
        std::string errStart;  // what standard error begins with
    } const cases[] = {
        {"valid_file", "--requests " + ShellQuoted(file.Path()), 0, frames, ""},
        {"option_after_the_file", ShellQuoted(file.Path()) + " --requests", 0, frames, ""},
        {"invalid_file", "--requests " + ShellQuoted(invalid.Path()), 1, "",
         invalid.Path() + ": line 2: "},
        {"missing_file", "--requests " + ShellQuoted(file.Directory() + "missing.hex"), 2, "",
         file.Directory() + "missing.hex: "},
        {"no_file", "--requests", 2, "", "usage: "},
    };
    for (const Case& c : cases) {
        const ProcessResult run = RunHexinfo(file.Directory(), c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(run.out, c.out) << c.name;
        EXPECT_EQ(run.err.substr(0, c.errStart.size()), c.errStart) << c.name << ": " << run.err;
        if (c.errStart.empty()) {
            EXPECT_EQ(run.err, "") << c.name;
        }
    }
}

}  // namespace
