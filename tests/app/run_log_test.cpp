// The run log on its own: its line format and times, its bounded size, where it lives, and that
// a log it cannot write is no failure of anything.

#include "app/run_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

using std::chrono::milliseconds;
using std::chrono::system_clock;

system_clock::time_point At(long long unixMs) {
    return system_clock::time_point(milliseconds(unixMs));
}

TEST(RunLog, TimesAreUtcWithMilliseconds) {
    struct Case {
        const char* name;
        long long unixMs;
        const char* text;
    };
    const Case cases[] = {
        {"the epoch", 0, "1970-01-01T00:00:00.000Z"},
        {"a leap day", 951782400123, "2000-02-29T00:00:00.123Z"},
        {"last millisecond of a year", 1704067199999, "2023-12-31T23:59:59.999Z"},
        {"an afternoon", 1797436110042, "2026-12-16T15:48:30.042Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CRunLog::FormatTime(At(c.unixMs)), c.text);
    }
}

TEST(RunLog, AppendsLinesWithTimeAndProgramAcrossRuns) {
    CTempDir dir;
    const std::string folder = dir.Path("state/zelvor-updater");  // made when missing
    long long now = 1797436110042;
    for (const char* text : {"first run", "second run"}) {
        CRunLog log;
        log.SetTimeSource([&] { return At(now); });
        log.Open(folder, "zelvor-updater-cli");
        ASSERT_TRUE(log.IsOpen());
        log.Write(text);
        now += 1500;
    }
    const std::string pid = std::to_string(RunLogProcessId());
    EXPECT_EQ(ReadWholeFile(folder + "/zelvor-updater.log"),
              "2026-12-16T15:48:30.042Z zelvor-updater-cli[" + pid + "]: first run\n" +
                  "2026-12-16T15:48:31.542Z zelvor-updater-cli[" + pid + "]: second run\n");
}

TEST(RunLog, StartsAFreshFileOnceTheLimitIsReached) {
    CTempDir dir;
    CRunLog log;
    log.SetTimeSource([] { return At(0); });
    log.Open(dir.DirText(), "p", 100);  // each line: 24 + 5 ("p[N]: ") + text
    const std::string path = dir.Path("zelvor-updater.log");
    const std::string prefix =
        "1970-01-01T00:00:00.000Z p[" + std::to_string(RunLogProcessId()) + "]: ";
    const auto line = [&](const std::string& text) { return prefix + text + "\n"; };
    // Lines go into the file until it holds at least the limit; the next line moves it to .1.
    std::string expected;
    int written = 0;
    while (expected.size() < 100) {
        const std::string text = "line " + std::to_string(written++);
        log.Write(text);
        expected += line(text);
    }
    EXPECT_EQ(ReadWholeFile(path), expected);
    log.Write("after the limit");
    EXPECT_EQ(ReadWholeFile(path + ".1"), expected);
    EXPECT_EQ(ReadWholeFile(path), line("after the limit"));
    // The second turn replaces the older .1: at most two files, whatever the runs.
    std::string second = line("after the limit");
    while (second.size() < 100) {
        log.Write("more");
        second += line("more");
    }
    log.Write("third file");
    EXPECT_EQ(ReadWholeFile(path + ".1"), second);
    EXPECT_EQ(ReadWholeFile(path), line("third file"));
}

TEST(RunLog, AFolderThatCannotBeMadeTurnsTheLogOff) {
    CTempDir dir;
    ASSERT_FALSE(dir.Write("state", "a file where the folder should be").empty());
    CRunLog log;
    log.Open(dir.Path("state/zelvor-updater"), "p");
    EXPECT_FALSE(log.IsOpen());
    log.Write("goes nowhere");  // and nothing happens
    EXPECT_EQ(ReadWholeFile(dir.Path("state")), "a file where the folder should be");
    // ... but it says so, naming the file, for a front end to warn.
    EXPECT_TRUE(log.Failed());
    EXPECT_EQ(log.FailureText().rfind("the run log " + dir.Path("state/zelvor-updater") + "/" +
                                          CRunLog::kFileName + " cannot be written (",
                                      0),
              0u)
        << log.FailureText();

    // A folder that is there, with a folder where the file should be: each write fails, and
    // the first failure is the one kept.
    CRunLog blocked;
    ASSERT_TRUE(std::filesystem::create_directories(std::filesystem::path(dir.Path("ok")) /
                                                    CRunLog::kFileName));
    blocked.Open(dir.Path("ok"), "p");
    EXPECT_TRUE(blocked.IsOpen());
    EXPECT_FALSE(blocked.Failed());
    blocked.Write("lost");
    EXPECT_TRUE(blocked.Failed());
    const std::string first = blocked.FailureText();
    blocked.Write("lost too");
    EXPECT_EQ(blocked.FailureText(), first);

    CRunLog off;
    off.Open("", "p");
    EXPECT_FALSE(off.IsOpen());
    off.Write("goes nowhere either");
    EXPECT_FALSE(off.Failed()) << "no folder asked for: off, not failed";
}

#ifndef _WIN32
TEST(RunLog, LivesInTheXdgStateFolder) {
    struct Case {
        const char* name;
        const char* state;  // XDG_STATE_HOME; null: unset
        const char* home;
        const char* folder;
    };
    const Case cases[] = {
        {"XDG_STATE_HOME", "/var/tmp/state", "/home/ann", "/var/tmp/state/zelvor-updater/"},
        {"unset", nullptr, "/home/ann", "/home/ann/.local/state/zelvor-updater/"},
        {"empty", "", "/home/ann", "/home/ann/.local/state/zelvor-updater/"},
        {"relative paths are ignored", "state", "/home/ann",
         "/home/ann/.local/state/zelvor-updater/"},
        {"no home either", nullptr, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.state != nullptr) {
            setenv("XDG_STATE_HOME", c.state, 1);
        } else {
            unsetenv("XDG_STATE_HOME");
        }
        setenv("HOME", c.home, 1);
        EXPECT_EQ(RunLogFolder(), c.folder);
    }
}
#endif

}  // namespace
