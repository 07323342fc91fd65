// zelvor-hexinfo as a user runs it: its one line, its messages and its exit codes.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "checksum/crc16.h"
#include "tests/support/process_run.h"
#include "tests/support/temp_dir.h"
#include "tools/hexgen/hex_builder.h"

#ifndef ZELVOR_HEXINFO
#error "the build passes the path of zelvor-hexinfo"
#endif

namespace {

ProcessResult RunHexinfo(const CTempDir& dir, const std::string& arguments) {
    return RunProgram(ZELVOR_HEXINFO, arguments, dir.DirText());
}

// Writes one valid and one invalid file, works out the expected line for the valid one
// independently, then runs each row of the table and compares exit code, standard output and
// standard error.
TEST(Hexinfo, ReportsExitsAndExplains) {
    CTempDir dir;
    const std::uint8_t data[] = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::string valid = dir.Write("valid.hex", CHexBuilder({.crlf = true})
                                                         .LinearAddress(0x1D00)
                                                         .Data(0x0010, data)
                                                         .Data(0x0030, data)
                                                         .EndOfFile()
                                                         .Line("")
                                                         .Text());
    // The range runs from 0x0010 to the end of the second record, 0x0030 + 8 = 0x0038, so it is
    // 0x28 = 40 bytes. That end is already a multiple of 4, so no padding follows.
    std::uint8_t image[40];
    // Bytes 8 to 31 lie between the two records and keep this 0xFF, the value of erased flash,
    // which the CRC covers too.
    std::fill(std::begin(image), std::end(image), 0xFF);
    std::copy(std::begin(data), std::end(data), image);
    // The second record starts at 0x0030 - 0x0010 = 32 bytes into the image.
    std::copy(std::begin(data), std::end(data), image + 32);
    char validLine[128];
    // Address record 0x1D00 puts the data at 0x1D000010, which is reported as 0x9D000010.
    std::snprintf(validLine, sizeof validLine,
                  "lines 5 records 4 start 0x9D000010 length 0x00000028 crc 0x%04X\n",
                  Crc16(image, sizeof image));

    const std::string invalid = dir.Write(
        "invalid.hex", CHexBuilder().LinearAddress(0x1D00).Line(":0400000001020304F1").Text());
    const std::string missing = dir.Path("missing.hex");

    struct Case {
        const char* name;
        std::string arguments;
        int exitCode;
        std::string out;
        std::string err;  // empty: nothing; "*": some usage text
    };
    // Exit code 1 is kept for a file that was read and found invalid; a path that cannot be read
    // as a file and a wrong command line both give 2.
    const Case cases[] = {
        {"valid", ShellQuoted(valid), 0, validLine, ""},
        {"invalid", ShellQuoted(invalid), 1, "", invalid + ": line 2: record checksum mismatch\n"},
        {"missing", ShellQuoted(missing), 2, "", missing + ": No such file or directory\n"},
        {"directory", ShellQuoted(dir.Dir().string()), 2, "",
         dir.Dir().string() + ": not a regular file: a directory\n"},
        {"no_file", "", 2, "", "*"},
        {"version", "--version", 0, "zelvor-hexinfo 1.21\n", ""},
        {"help", "--help", 0, "*", ""},
        {"two_files", ShellQuoted(valid) + " " + ShellQuoted(valid), 2, "", "*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult run = RunHexinfo(dir, c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        if (c.out == "*") {
            EXPECT_NE(run.out.find("usage: zelvor-hexinfo"), std::string::npos) << run.out;
        } else {
            // Compared whole, so stray output on a failing run is caught as well.
            EXPECT_EQ(run.out, c.out);
        }
        if (c.err == "*") {
            EXPECT_NE(run.err.find("usage: zelvor-hexinfo"), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err, c.err);
        }
    }
}

// Output that never reached its reader is no verdict: a full disk behind standard output
// turns every answer that has output into exit code 3, with the reason on standard error.
TEST(Hexinfo, OutputThatCannotBeWrittenIsAFailure) {
    CTempDir dir;
    const std::string valid = dir.Write(
        "valid.hex",
        CHexBuilder().Block(0x1D000000, std::vector<std::uint8_t>(64, 7), 16).EndOfFile().Text());
    const std::string invalid = dir.Write(
        "invalid.hex", CHexBuilder().LinearAddress(0x1D00).Line(":0400000001020304F1").Text());
    struct Case {
        const char* name;
        std::string arguments;
        int exitCode;
    };
    const Case cases[] = {
        {"valid file", ShellQuoted(valid), 3},
        {"requests", "--requests " + ShellQuoted(valid), 3},
        {"version", "--version", 3},
        {"help", "--help", 3},
        // Nothing goes to standard output: the verdict stands.
        {"invalid file", ShellQuoted(invalid), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share this file; the shell's 2> empties it before each run, so no message is
        // left over from the case before.
        const std::string err = dir.Path("stderr");
        const std::string command =
            std::string("'") + ZELVOR_HEXINFO + "' " + c.arguments + " >/dev/full 2>'" + err + "'";
        // system returns a wait status, not the exit code: WEXITSTATUS means something only once
        // WIFEXITED holds, hence the ASSERT before it.
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
        if (c.exitCode == 3) {
            const std::string text = ReadWholeFile(err);
            EXPECT_NE(text.find("cannot write the output"), std::string::npos) << text;
        }
    }
}

}  // namespace
