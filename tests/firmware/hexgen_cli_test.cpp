// zelvor-hexgen's own answers as a process: --version and --help, and a failure when they
// cannot be written.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/process_run.h"
#include "tests/support/temp_dir.h"

#ifndef ZELVOR_HEXGEN
#error "the build passes the path of zelvor-hexgen"
#endif

namespace {

// Runs each command through /bin/sh, because the redirection to /dev/full has to be done by a
// shell.
TEST(HexgenCommandLine, VersionAndHelpAreAnswersThatMustArrive) {
    struct Case {
        const char* name;
        const char* arguments;
        int exitCode;
        const char* outHas;
    };
    // /dev/full opens normally and fails every write with "no space left", so the last two rows
    // exit with 2 although their options are valid.
    const Case cases[] = {
        {"version", "--version", 0, "zelvor-hexgen 1.21\n"},
        {"help", "--help", 0, "usage: zelvor-hexgen"},
        {"version to a full disk", "--version >/dev/full", 2, ""},
        {"help to a full disk", "-h >/dev/full", 2, ""},
    };
    CTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The double quotes keep the whole command one argument of -c; the single quotes inside
        // keep a program path with spaces one word.
        const ProcessResult run =
            RunProgram("/bin/sh", std::string("-c \"'") + ZELVOR_HEXGEN + "' " + c.arguments + "\"",
                       dir.DirText());
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.out.find(c.outHas), std::string::npos) << run.out;
    }
}

}  // namespace
