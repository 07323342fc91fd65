// The desktop app's command line as a process: --help and --version answer without a display,
// anything it does not take is refused before a window opens.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/process_run.h"
#include "tests/support/temp_dir.h"

#ifndef ZELVOR_UPDATER_SIM
#error "the build passes the path of zelvor-updater-sim"
#endif

namespace {

TEST(DesktopCommandLine, AnswersWithoutADisplayAndRefusesWhatItDoesNotTake) {
    struct Case {
        const char* name;
        const char* arguments;
        bool display;  // the offscreen platform; else no display at all
        int exitCode;
        const char* outHas;  // "": nothing on standard output
        const char* errHas;
    };
    const Case cases[] = {
        {"help", "--help", false, 0, "usage: zelvor-updater [--device PATH] [FILE]", ""},
        {"help after a file", "board.hex -h", false, 0, "usage: zelvor-updater [--device PATH]",
         ""},
        {"version", "--version", false, 0, "zelvor-updater 1.21\n", ""},
        {"unknown option", "--loop", true, 64, "", "zelvor-updater: unknown option --loop"},
        // Refused before a display is needed: a usage error, not an abort.
        {"unknown option without a display", "--loop", false, 64, "",
         "zelvor-updater: unknown option --loop"},
        {"two files without a display", "a.hex b.hex", false, 64, "",
         "one firmware file at a time: b.hex"},
        // Qt's own options and their values are no FILE.
        {"Qt's options before two files", "-style fusion --platform=xcb a.hex b.hex", false, 64, "",
         "one firmware file at a time: b.hex"},
        {"two files", "a.hex b.hex", true, 64, "", "one firmware file at a time: b.hex"},
        {"device without a path", "--device", true, 64, "", "--device needs a PATH"},
        {"two devices", "--device=a --device b", true, 64, "", "one --device at a time"},
    };
    CTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string environment = c.display ? "env QT_QPA_PLATFORM=offscreen "
                                                  : "env -u DISPLAY -u WAYLAND_DISPLAY "
                                                    "-u QT_QPA_PLATFORM ";
        const ProcessResult run = RunProgram(
            "/bin/sh", "-c \"" + environment + "'" + ZELVOR_UPDATER_SIM + "' " + c.arguments + "\"",
            dir.DirText());
        EXPECT_EQ(run.exitCode, c.exitCode);
        if (*c.outHas == '\0') {
            EXPECT_EQ(run.out, "");
        } else {
            EXPECT_NE(run.out.find(c.outHas), std::string::npos) << run.out;
        }
        EXPECT_NE(run.err.find(c.errHas), std::string::npos) << run.err;
    }
}

}  // namespace
