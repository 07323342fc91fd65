// zelvor-updater-cli-sim run as a person or a script would run it: copied with a firmware
// file into a directory of its own, against simulated bootloaders whose faults the test picks,
// with its run log in that directory too (never in the real user's state folder).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "firmware/hex_file.h"
#include "link/boot_settings.h"
#include "tests/support/flat_json.h"
#include "tests/support/process_run.h"
#include "tests/support/temp_dir.h"
#include "tools/hexgen/hex_builder.h"
#include "tools/hexgen/synthetic_firmware.h"

namespace {

struct Result {
    int exitCode = -1;  // 1000 + signal when a signal killed the program
    std::string out;
    std::string err;
    std::chrono::milliseconds elapsed{0};
};

struct Launch {
    std::vector<std::string> args{};
    std::string scenario = "ok";
    // Sees the standard output so far, each time more arrives; may signal the process.
    std::function<void(pid_t, const std::string&)> onOutput{};
    // Stops reading standard output and closes it after this many lines (| head -n N).
    int closeOutAfterLines = 0;
    // The simulated boards' USB identity (ZELVOR_SIM_ID); empty: the build's.
    std::string simId{};
};

int CountLines(const std::string& text) {
    int lines = 0;
    for (const char c : text) lines += c == '\n' ? 1 : 0;
    return lines;
}

// A directory holding a copy of the program and, unless firmware is empty, the firmware file
// beside it; the program runs there, with its run log in state/. Its path reads DIR/ in the
// standard output that Run returns.
struct Installed {
    CTempDir dir;
    std::string program;

    explicit Installed(const std::string& firmware) {
        program = dir.Path("zelvor-updater-cli-sim");
        std::filesystem::copy_file(ZELVOR_CLI_SIM, program);
        if (!firmware.empty()) {
            EXPECT_FALSE(dir.Write(FirmwareFileName(), firmware).empty());
        }
    }

    std::string StateHome() const { return dir.Path("state"); }
    std::string RunLog() const {
        return ReadWholeFile(dir.Path("state/zelvor-updater/zelvor-updater.log"));
    }

    Result Run(Launch launch) const {
        Result result;
        int out[2];
        int err[2];
        if (pipe(out) != 0 || pipe(err) != 0) {
            ADD_FAILURE() << "pipe";
            return result;
        }
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            close(out[0]);
            close(err[0]);
            close(out[1]);
            close(err[1]);
            if (chdir(dir.DirText().c_str()) != 0) _exit(126);
            setenv("ZELVOR_SIM_SCENARIO", launch.scenario.c_str(), 1);
            if (!launch.simId.empty()) setenv("ZELVOR_SIM_ID", launch.simId.c_str(), 1);
            setenv("XDG_STATE_HOME", StateHome().c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (std::string& a : launch.args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        int open = 2;
        while (open > 0) {
            if (poll(fds, 2, -1) < 0) continue;
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0) continue;
                char buffer[4096];
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                const bool enough = i == 0 && launch.closeOutAfterLines > 0 &&
                                    CountLines(result.out) >= launch.closeOutAfterLines;
                if (n <= 0 || enough) {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                    continue;
                }
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
                if (i == 0 && launch.onOutput) launch.onOutput(pid, result.out);
            }
        }
        int status = 0;
        waitpid(pid, &status, 0);
        result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        const std::string folder = dir.DirText();
        for (std::size_t at; (at = result.out.find(folder)) != std::string::npos;) {
            result.out.replace(at, folder.size(), "DIR/");
        }
        return result;
    }
};

// Sends signal once, when the output first holds line.
std::function<void(pid_t, const std::string&)> SignalAfter(const std::string& line, int signal,
                                                           bool& sent) {
    return [line = line + "\n", signal, &sent](pid_t pid, const std::string& out) {
        if (!sent && out.find(line) != std::string::npos) {
            sent = true;
            kill(pid, signal);
        }
    };
}

std::string Firmware(std::size_t bytes = 4000) {
    return CHexBuilder().Block(0x1D000000, PseudoRandomBytes(3, bytes), 16).EndOfFile().Text();
}

// Programming this takes over a second of the simulated device's time: a signal sent when
// "Write Flash..." is read arrives while the update runs, even on a busy machine.
std::string SlowFirmware() {
    return Firmware(16000);
}

std::string InvalidFirmware() {
    return CHexBuilder()
        .LinearAddress(0x1D00)
        .Data(0x0000, {0x01, 0x02})
        .Line(":0400100011223344FF")  // checksum should be 42
        .EndOfFile()
        .Text();
}

// Up to "Open Device...", for the firmware file at path.
std::string Loaded(const std::string& path = "DIR/Zelvor_Ver121_Main.hex") {
    return "Loading Hex file...\nHex file loaded successfully\nFirmware file: " + path +
           "\nOpen Device...\n";
}
// The -sim program's bootloader has the build's identity.
const std::string kNoBootloader =
    std::string("No bootloader (USB ") + kBootIdText + ") is attached\n";
// "Device opened successfully" and the line that names the board (the first simulated one).
const std::string kBoardOpened =
    "Device opened successfully\nBoard: sim:1, serial SIM0001, location sim-1\n";
const std::string kOpened = Loaded() + kBoardOpened + "Connecting Device...\n";
const char kConnected[] = "Device connected successfully\nBootloader Firmware Version: 1.4\n";
const char kToVerify[] =
    "Erace Flash...\nFlash erased successfully\nWrite Flash...\nProgramming completed\n"
    "Verify Flash...\n";
const std::string kSuccess =
    kOpened + kConnected + kToVerify + "Verification successfull\nUpdate Success\n";

TEST(Cli, ExitCodeAndOutputTellHowTheUpdateEnded) {
    const std::string good = Firmware();
    struct Case {
        const char* name;
        std::string beside;  // the firmware file beside the program ("": none)
        std::string named;   // firmware/board.hex, passed as FILE ("": no FILE)
        const char* scenario;
        int exitCode;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"success", good, "", "ok", 0, kSuccess, ""},
        {"no firmware file", "", "", "ok", 2,
         "Loading Hex file...\nDIR/Zelvor_Ver121_Main.hex: " + std::string(std::strerror(ENOENT)) +
             "\nHex file loading failed\n",
         "error: Hex file loading failed\n"},
        {"invalid firmware file", InvalidFirmware(), "", "ok", 2,
         "Loading Hex file...\nDIR/Zelvor_Ver121_Main.hex: line 3: record checksum mismatch\n"
         "Hex file loading failed\n",
         "error: Hex file loading failed\n"},
        {"no device", good, "", "no-device", 3, Loaded() + kNoBootloader + "Device opened failed\n",
         "error: Device opened failed\n"},
        {"silent device", good, "", "silent", 4,
         kOpened + "No Response from the device. Operation failed\n",
         "error: No Response from the device. Operation failed\n"},
        {"CRC mismatch", good, "", "crc-mismatch", 5,
         kOpened + kConnected + kToVerify + "Verification failed\n",
         "error: Verification failed\n"},
        // FILE is the firmware, whatever lies beside the program.
        {"named file", InvalidFirmware(), good, "ok", 0,
         Loaded("firmware/board.hex") + kBoardOpened + "Connecting Device...\n" + kConnected +
             kToVerify + "Verification successfull\nUpdate Success\n",
         ""},
        {"named file invalid", good, InvalidFirmware(), "ok", 2,
         "Loading Hex file...\nfirmware/board.hex: line 3: record checksum mismatch\n"
         "Hex file loading failed\n",
         "error: Hex file loading failed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installed installed(c.beside);
        Launch launch{.scenario = c.scenario};
        if (!c.named.empty()) {
            std::filesystem::create_directory(installed.dir.Path("firmware"));
            EXPECT_FALSE(installed.dir.Write("firmware/board.hex", c.named).empty());
            launch.args = {"firmware/board.hex"};
        }
        const Result result = installed.Run(launch);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

TEST(Cli, CommandLineIsTakenExactlyOrRefused) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        const char* outHas;  // "": nothing on standard output
        const char* errHas;
    };
    const Case cases[] = {
        {"help", {"--help"}, 0, "usage: zelvor-updater-cli [--verify | --if-different]", ""},
        {"version", {"--version"}, 0, "zelvor-updater-cli 1.21\n", ""},
        {"unknown option", {"--force"}, 64, "", "unknown option --force"},
        {"two files", {"a.hex", "b.hex"}, 64, "", "one firmware file at a time: b.hex"},
        {"wait without a number", {"--wait=soon"}, 64, "", "--wait=SECONDS"},
        {"wait of zero", {"--wait=0"}, 64, "", "--wait=SECONDS"},
        {"two plans", {"--verify", "--if-different"}, 64, "", "exclude each other"},
        {"device without a path", {"--device"}, 64, "", "--device needs a value"},
        {"empty serial", {"--serial="}, 64, "", "--serial needs a value"},
        {"two boards",
         {"--device", "/dev/hidraw1", "--serial", "7"},
         64,
         "",
         "one board at a time"},
        {"id without a value", {"--id"}, 64, "", "--id needs a value"},
        {"id with short ids", {"--id=16c0:5df"}, 64, "", "--id takes VVVV:PPPP"},
        {"list with a file", {"--list", "a.hex"}, 64, "", "--list takes no FILE"},
        {"list with a plan", {"--list", "--verify"}, 64, "", "--list takes no FILE"},
    };
    Installed installed(Firmware());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result result = installed.Run({.args = c.args});
        EXPECT_EQ(result.exitCode, c.exitCode);
        if (*c.outHas == '\0') {
            EXPECT_EQ(result.out, "");
        } else {
            EXPECT_NE(result.out.find(c.outHas), std::string::npos) << result.out;
        }
        EXPECT_NE(result.err.find(c.errHas), std::string::npos) << result.err;
        if (c.exitCode == 64) {
            EXPECT_NE(result.err.find("usage:"), std::string::npos) << result.err;
        }
    }
    // An answer that cannot be written is not a success.
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        const std::string command = "'" + installed.program + "' " + option + " >/dev/full";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
    }
}

// Each stop signal stops the tool while that leaves the device unchanged (with 128 + the
// signal), and is put off from erasing to the verdict: a closed terminal (SIGHUP), Ctrl-Backslash
// (SIGQUIT), kill (SIGTERM) and Ctrl-C never leave the device half-written.
TEST(Cli, StopSignalsStopOnlyBeforeErasing) {
    struct Signal {
        const char* name;
        int number;
    };
    const Signal signals[] = {
        {"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGQUIT", SIGQUIT}};
    struct Phase {
        const char* name;
        const char* scenario;
        const char* after;  // the output line after which the signal is sent
        bool stops;         // else it is put off and the update runs to "Update Success"
    };
    const Phase phases[] = {
        // A silent device keeps the tool connecting for six seconds.
        {"while connecting", "silent", "Connecting Device...", true},
        {"while erasing", "ok", "Erace Flash...", false},
        {"while programming", "ok", "Write Flash...", false},
    };
    for (const Signal& s : signals) {
        for (const Phase& p : phases) {
            SCOPED_TRACE(std::string(s.name) + " " + p.name);
            Installed installed(SlowFirmware());
            bool sent = false;
            const Result result = installed.Run(
                {.scenario = p.scenario, .onOutput = SignalAfter(p.after, s.number, sent)});
            EXPECT_TRUE(sent);
            if (p.stops) {
                EXPECT_EQ(result.exitCode, 128 + s.number);
                EXPECT_EQ(result.out, kOpened);
                EXPECT_NE(result.err.find("Stopped before erasing; the device was not changed."),
                          std::string::npos)
                    << result.err;
            } else {
                EXPECT_EQ(result.exitCode, 0);
                EXPECT_EQ(result.out, kSuccess);
                EXPECT_NE(result.err.find("Cannot stop now"), std::string::npos) << result.err;
            }
        }
    }
}

// A reader that goes away (| head -n 8) or a full disk behind standard output makes the log
// lines fail; the update runs on to its verdict, which decides the exit code. The run log,
// written beside, shows how far it went.
// What the system says a process is blocked in (/proc/PID/syscall): the call's number and
// its first argument, e.g. "1 0x1" for a write to standard output.
std::string BlockedIn(pid_t pid) {
    std::string text = ReadWholeFile("/proc/" + std::to_string(pid) + "/syscall");
    const std::size_t second = text.find(' ', text.find(' ') + 1);
    return second == std::string::npos ? text : text.substr(0, second);
}

// The stop signals are held from the first line of the tool on, before its command line is
// even looked at: a closed terminal (SIGHUP) then never ends it by the signal's default action,
// without the "Stopped" line and the run log's entry. Caught while --version's line waits for
// a reader that has not read yet, the signal is held, and the line still comes.
TEST(Cli, StopSignalsAreHeldFromTheFirstLineOn) {
    Installed installed("");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    // A pipe that is full already: the tool's first write waits until the test reads.
    ASSERT_GT(fcntl(out[1], F_SETPIPE_SZ, 4096), 0);
    ASSERT_EQ(fcntl(out[1], F_SETFL, O_NONBLOCK), 0);
    const std::string filler(4096, '.');
    std::size_t filled = 0;
    for (ssize_t n; (n = write(out[1], filler.data(), filler.size())) > 0;) {
        filled += static_cast<std::size_t>(n);
    }
    ASSERT_EQ(fcntl(out[1], F_SETFL, 0), 0);

    const pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(installed.program.c_str(), installed.program.c_str(), "--version",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    bool blocked = false;
    for (int i = 0; i < 6000 && !blocked; ++i) {
        blocked = BlockedIn(pid) == "1 0x1";
        if (!blocked) usleep(10000);
    }
    EXPECT_TRUE(blocked) << "the tool never wrote its line";
    kill(pid, SIGHUP);

    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    ASSERT_GE(text.size(), filled);
    EXPECT_NE(text.substr(filled).find("zelvor-updater-cli"), std::string::npos)
        << text.substr(filled);
}

TEST(Cli, OutputThatCannotBeWrittenNeverStopsTheUpdate) {
    struct Case {
        const char* name;
        const char* scenario;
        int exitCode;
        const char* outcome;
    };
    const Case cases[] = {
        {"success", "ok", 0, "Outcome: Update Success (exit code 0)"},
        {"failure", "crc-mismatch", 5, "Outcome: Verification failed (exit code 5)"},
    };
    for (const Case& c : cases) {
        {
            SCOPED_TRACE(std::string(c.name) + ", reader gone after 8 lines");
            Installed installed(Firmware());
            const Result result = installed.Run({.scenario = c.scenario, .closeOutAfterLines = 8});
            EXPECT_EQ(result.exitCode, c.exitCode);
            EXPECT_NE(installed.RunLog().find(c.outcome), std::string::npos) << installed.RunLog();
        }
        {
            SCOPED_TRACE(std::string(c.name) + ", standard output full");
            Installed installed(Firmware());
            const std::string command = "cd '" + installed.dir.DirText() +
                                        "' && ZELVOR_SIM_SCENARIO=" + c.scenario +
                                        " XDG_STATE_HOME='" + installed.StateHome() + "' '" +
                                        installed.program + "' >/dev/full 2>/dev/null";
            const int status = std::system(command.c_str());
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
            EXPECT_NE(installed.RunLog().find(c.outcome), std::string::npos) << installed.RunLog();
        }
    }
}

TEST(Cli, WaitLooksForTheBootloaderUntilItAppearsOrTimeIsUp) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* scenario;  // late: the board is plugged a second after the start
        int exitCode;
        std::string out;
        int atLeastMs;
        int signal;  // sent once "Waiting for the device..." is out (0: none)
    };
    const std::string waiting = Loaded() + "Waiting for the device...\n";
    const Case cases[] = {
        {"board plugged while waiting",
         {"--wait"},
         "late",
         0,
         waiting + kBoardOpened + "Connecting Device...\n" + kConnected + kToVerify +
             "Verification successfull\nUpdate Success\n",
         900,
         0},
        {"bounded wait runs out",
         {"--wait=1"},
         "no-device",
         3,
         waiting + kNoBootloader + "Device opened failed\n",
         1000,
         0},
        {"without --wait a late board is not seen",
         {},
         "late",
         3,
         Loaded() + kNoBootloader + "Device opened failed\n",
         0,
         0},
        {"Ctrl-C while waiting", {"--wait"}, "no-device", 130, waiting, 0, SIGINT},
        {"closed terminal while waiting", {"--wait=60"}, "no-device", 129, waiting, 0, SIGHUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installed installed(Firmware());
        bool sent = false;
        Launch launch{.args = c.args, .scenario = c.scenario};
        if (c.signal != 0)
            launch.onOutput = SignalAfter("Waiting for the device...", c.signal, sent);
        const Result result = installed.Run(launch);
        EXPECT_EQ(sent, c.signal != 0);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.out, c.out);
        EXPECT_GE(result.elapsed.count(), c.atLeastMs);
    }
}

// The JSON Lines of one run: the same log lines as the text form, the version, progress while
// programming at most every 100 ms, and the outcome with its exit code and duration.
TEST(Cli, JsonTellsEveryEventAsOneObjectPerLine) {
    struct Case {
        const char* name;
        const char* scenario;
        int exitCode;
        std::string log;  // the log lines of the text form (its final box line is the outcome)
        const char* outcome;
        const char* text;
    };
    const Case cases[] = {
        {"success", "ok", 0, kSuccess.substr(0, kSuccess.size() - 15), "success", "Update Success"},
        {"CRC mismatch", "crc-mismatch", 5,
         kOpened + kConnected + kToVerify + "Verification failed\n", "verification-failed",
         "Verification failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installed installed(Firmware());
        const Result result = installed.Run({.args = {"--json"}, .scenario = c.scenario});
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.err, "");
        std::string log;
        std::vector<JsonObject> progress;
        std::vector<JsonObject> versions;
        std::vector<JsonObject> outcomes;
        std::size_t start = 0;
        for (std::size_t end; (end = result.out.find('\n', start)) != std::string::npos;
             start = end + 1) {
            const std::string line = result.out.substr(start, end - start);
            JsonObject object;
            ASSERT_TRUE(ParseFlatJsonObject(line, object)) << line;
            EXPECT_EQ(object["board"], "1") << line;
            EXPECT_FALSE(object["ms"].empty()) << line;
            const std::string& event = object["event"];
            if (event == "log") {
                log += object["text"] + "\n";
            } else if (event == "progress") {
                progress.push_back(object);
            } else if (event == "version") {
                versions.push_back(object);
            } else if (event == "outcome") {
                outcomes.push_back(object);
            } else {
                ADD_FAILURE() << "unexpected event: " << line;
            }
        }
        EXPECT_EQ(start, result.out.size()) << "the output ends with a whole line";
        EXPECT_EQ(log, c.log);
        ASSERT_EQ(versions.size(), 1u);
        EXPECT_EQ(versions[0]["major"], "1");
        EXPECT_EQ(versions[0]["minor"], "4");
        ASSERT_FALSE(progress.empty());
        long lastDone = -1;
        long lastMs = -100;
        for (JsonObject& p : progress) {
            const long done = std::stol(p["done"]);
            const long ms = std::stol(p["ms"]);
            EXPECT_GT(done, lastDone);
            EXPECT_LE(done, std::stol(p["total"]));
            EXPECT_GE(ms - lastMs, 100);
            lastDone = done;
            lastMs = ms;
        }
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0]["outcome"], c.outcome);
        EXPECT_EQ(outcomes[0]["text"], c.text);
        EXPECT_EQ(outcomes[0]["exit_code"], std::to_string(c.exitCode));
        EXPECT_GT(std::stol(outcomes[0]["duration_ms"]), 0);
    }
}

// A production line: three boards plugged one after another, the second one faulty. Each
// board's run is a full update with its own outcome; Ctrl-C while waiting for the fourth ends
// the loop with a tally, and the exit code says a board failed. A stop signal during a board
// is put off until that board's verdict, and then ends the loop.
// --list: every attached bootloader, one per line or one JSON object each; none attached is
// exit 3 with the reason that "Device opened failed" has.
TEST(Cli, ListShowsEveryAttachedBootloader) {
    struct Case {
        const char* name;
        const char* scenario;
        bool json;
        int exitCode;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"three boards", "ok,silent,crc-mismatch", false, 0,
         "sim:1  serial SIM0001  location sim-1  free\n"
         "sim:2  serial SIM0002  location sim-2  free\n"
         "sim:3  serial SIM0003  location sim-3  free\n",
         ""},
        {"three boards, JSON", "ok,ok,ok", true, 0,
         "{\"event\":\"device\",\"path\":\"sim:1\",\"serial\":\"SIM0001\",\"location\":"
         "\"sim-1\",\"in_use\":false}\n"
         "{\"event\":\"device\",\"path\":\"sim:2\",\"serial\":\"SIM0002\",\"location\":"
         "\"sim-2\",\"in_use\":false}\n"
         "{\"event\":\"device\",\"path\":\"sim:3\",\"serial\":\"SIM0003\",\"location\":"
         "\"sim-3\",\"in_use\":false}\n",
         ""},
        {"none", "no-device", false, 3, "", kNoBootloader},
        {"none, JSON", "no-device", true, 3,
         "{\"event\":\"log\",\"text\":\"No bootloader (USB 1209:0001) is attached\"}\n", ""},
    };
    Installed installed(Firmware());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--list"};
        if (c.json) args.push_back("--json");
        const Result result = installed.Run({.args = args, .scenario = c.scenario});
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

// --device, --serial, --location: exactly that board is updated (or verified), and the log
// names it; a choice that matches no attached board fails like a missing board, naming what
// was asked for, and no other board is touched. The second board of "silent,ok" is the only
// one that answers, so a run that reaches a verdict ran on it.
TEST(Cli, ChoosesExactlyTheBoardAskedFor) {
    const std::string kSecond =
        Loaded() + "Device opened successfully\nBoard: sim:2, serial SIM0002, location sim-2\n" +
        "Connecting Device...\n" + kConnected + kToVerify + "Verification successfull\n" +
        "Update Success\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string out;
    };
    const Case cases[] = {
        {"by path", {"--device", "sim:2"}, 0, kSecond},
        {"by serial", {"--serial=SIM0002"}, 0, kSecond},
        {"by location", {"--location", "sim-2"}, 0, kSecond},
        {"a path nobody has",
         {"--device", "/dev/hidraw9"},
         3,
         Loaded() + "The bootloader at /dev/hidraw9 is not attached\nDevice opened failed\n"},
        {"a serial nobody has",
         {"--serial", "SIM0042"},
         3,
         Loaded() + "The bootloader with serial SIM0042 is not attached\nDevice opened failed\n"},
        {"a location nobody has",
         {"--location=9-9"},
         3,
         Loaded() + "The bootloader at location 9-9 is not attached\nDevice opened failed\n"},
    };
    Installed installed(Firmware());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result result = installed.Run({.args = c.args, .scenario = "silent,ok"});
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.out, c.out);
    }
}

// --id: a bootloader with another USB identity is found, listed, updated and waited for (here
// the simulated boards have 16c0:05df); the reason lines name the identity in use.
TEST(Cli, IdTalksToABootloaderWithAnotherIdentity) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* simId;  // "": the build's
        int exitCode;
        std::string out;
    };
    const Case cases[] = {
        {"update", {"--id", "16c0:05df"}, "16c0:05df", 0, kSuccess},
        {"upper-case digits", {"--id=16C0:05DF"}, "16c0:05df", 0, kSuccess},
        {"without --id the board is not seen",
         {},
         "16c0:05df",
         3,
         Loaded() + kNoBootloader + "Device opened failed\n"},
        {"an identity nobody has",
         {"--id", "abcd:0001"},
         "",
         3,
         Loaded() + "No bootloader (USB abcd:0001) is attached\nDevice opened failed\n"},
        {"list",
         {"--list", "--id", "16c0:05df"},
         "16c0:05df",
         0,
         "sim:1  serial SIM0001  location sim-1  free\n"},
        // The loop waits for the board of that identity to go before it looks for the next.
        {"loop",
         {"--loop", "--wait=1", "--id", "16c0:05df"},
         "16c0:05df",
         0,
         "Board 1\n" + kSuccess + "Board 2\n" + Loaded() +
             "Waiting for the device...\nNo bootloader (USB 16c0:05df) is attached\n"
             "Device opened failed\nBoards updated: 1, failed: 0\n"},
    };
    Installed installed(Firmware());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result result = installed.Run({.args = c.args, .simId = c.simId});
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.out, c.out);
    }
}

// --verify never erases or writes; --if-different updates only a board that does not hold the
// file. The simulated boards start erased, so both find a difference; the board that holds
// the file, and the device log of each plan, are tested on the sequence itself.
TEST(Cli, VerifyAndIfDifferentEndWithTheirOwnVerdicts) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* scenario;
        int exitCode;
        std::string out;
        const char* jsonOutcome;
    };
    const std::string kToCheck = kOpened + kConnected + "Verify Flash...\n";
    const Case cases[] = {
        {"verify an erased board",
         {"--verify"},
         "ok",
         5,
         kToCheck + "Verification failed\n",
         "verification-failed"},
        {"verify without a CRC answer",
         {"--verify"},
         "no-answer-crc",
         4,
         kToCheck + "No Response from the device. Operation failed\n",
         "no-response"},
        {"if different on an erased board",
         {"--if-different"},
         "ok",
         0,
         kToCheck + "The device holds other firmware\n" + kToVerify +
             "Verification successfull\nUpdate Success\n",
         "success"},
        {"if different without a CRC answer",
         {"--if-different"},
         "no-answer-crc",
         4,
         kToCheck + "No Response from the device. Operation failed\n",
         "no-response"},
    };
    Installed installed(Firmware());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result text = installed.Run({.args = c.args, .scenario = c.scenario});
        EXPECT_EQ(text.exitCode, c.exitCode);
        EXPECT_EQ(text.out, c.out);
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        const Result json = installed.Run({.args = args, .scenario = c.scenario});
        EXPECT_EQ(json.exitCode, c.exitCode);
        const std::size_t last = json.out.rfind('{');
        ASSERT_NE(last, std::string::npos);
        JsonObject outcome;
        ASSERT_TRUE(ParseFlatJsonObject(json.out.substr(last, json.out.size() - last - 1), outcome))
            << json.out;
        EXPECT_EQ(outcome["event"], "outcome");
        EXPECT_EQ(outcome["outcome"], c.jsonOutcome);
    }
}

// --loop loads and checks its firmware file once, at its start: every board gets that file,
// whatever happens to it on disk between boards (here it is spoiled after the first board).
TEST(Cli, LoopWritesTheFileAsLoadedAtItsStartToEveryBoard) {
    Installed installed(Firmware());
    bool spoiled = false;
    bool stopped = false;
    Launch launch{.args = {"--loop"}, .scenario = "ok,ok"};
    launch.onOutput = [&](pid_t pid, const std::string& out) {
        int verdicts = 0;
        for (std::size_t at = out.find("Update Success\n"); at != std::string::npos;
             at = out.find("Update Success\n", at + 1)) {
            ++verdicts;
        }
        if (!spoiled && verdicts >= 1) {
            spoiled = true;
            EXPECT_FALSE(installed.dir.Write(FirmwareFileName(), InvalidFirmware()).empty());
        }
        if (!stopped && verdicts >= 2) {
            stopped = true;
            kill(pid, SIGINT);
        }
    };
    const Result result = installed.Run(launch);
    ASSERT_TRUE(spoiled);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.find("Hex file loading failed"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Boards updated: 2, failed: 0"), std::string::npos) << result.out;
}

TEST(Cli, LoopUpdatesBoardAfterBoardUntilStopped) {
    struct Case {
        const char* name;
        const char* scenario;
        bool json;
        const char* stopAfter;  // the output line after which the signal is sent
        int stopAfterCount;     // ... when it has appeared this often
        int signal;
        int exitCode;
        std::vector<std::string> outcomes;  // per board, JSON outcome names or text results
        std::string tally;
        bool ifDifferent = false;
    };
    const Case cases[] = {
        {"three boards, the second fails",
         "ok,crc-mismatch,ok",
         true,
         "{\"event\":\"log\",\"board\":4,",
         1,
         SIGINT,
         5,
         {"success", "verification-failed", "success", "stopped"},
         "{\"event\":\"tally\",\"updated\":2,\"failed\":1,\"exit_code\":5}\n"},
        // Each board is compared first; the erased ones differ and are updated.
        {"update if different, board after board",
         "ok,crc-mismatch,ok",
         true,
         "{\"event\":\"log\",\"board\":4,",
         1,
         SIGINT,
         5,
         {"success", "verification-failed", "success", "stopped"},
         "{\"event\":\"tally\",\"updated\":2,\"failed\":1,\"exit_code\":5}\n",
         true},
        {"stop put off until the verdict",
         "ok,ok",
         false,
         "Write Flash...",
         1,
         SIGTERM,
         0,
         {"Update Success"},
         "Boards updated: 1, failed: 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installed installed(SlowFirmware());
        bool sent = false;
        Launch launch{.args = {"--loop"}, .scenario = c.scenario};
        if (c.json) launch.args.push_back("--json");
        if (c.ifDifferent) launch.args.push_back("--if-different");
        launch.onOutput = [&](pid_t pid, const std::string& out) {
            int seen = 0;
            for (std::size_t at = out.find(c.stopAfter); at != std::string::npos;
                 at = out.find(c.stopAfter, at + 1)) {
                ++seen;
            }
            if (!sent && seen >= c.stopAfterCount) {
                sent = true;
                kill(pid, c.signal);
            }
        };
        const Result result = installed.Run(launch);
        EXPECT_TRUE(sent);
        EXPECT_EQ(result.exitCode, c.exitCode);
        std::vector<std::string> outcomes;
        std::size_t start = 0;
        for (std::size_t end; (end = result.out.find('\n', start)) != std::string::npos;
             start = end + 1) {
            const std::string line = result.out.substr(start, end - start);
            if (c.json) {
                JsonObject object;
                ASSERT_TRUE(ParseFlatJsonObject(line, object)) << line;
                if (object["event"] == "outcome") {
                    EXPECT_EQ(object["board"], std::to_string(outcomes.size() + 1));
                    outcomes.push_back(object["outcome"]);
                }
            } else if (line == "Update Success" || line == "Verification failed") {
                outcomes.push_back(line);
            }
        }
        EXPECT_EQ(outcomes, c.outcomes);
        if (c.ifDifferent) {
            int compared = 0;
            for (std::size_t at = result.out.find("The device holds other firmware");
                 at != std::string::npos;
                 at = result.out.find("The device holds other firmware", at + 1)) {
                ++compared;
            }
            EXPECT_EQ(compared, 3) << "each board compared before it was erased";
        }
        ASSERT_GE(result.out.size(), c.tally.size());
        EXPECT_EQ(result.out.substr(result.out.size() - c.tally.size()), c.tally);
        if (!c.json) {
            EXPECT_EQ(result.out.find("Board 2\n"), std::string::npos) << "no second board";
            EXPECT_NE(result.err.find("Cannot stop now"), std::string::npos) << result.err;
        }
    }
}

// --loop with a bounded --wait ends when no further board comes in time. After updated boards
// that is the loop's ordinary end: exit 0 and no error; with no board at all, the wait's
// failure as a single run has it.
TEST(Cli, LoopEndsQuietlyWhenNoFurtherBoardComesInTime) {
    struct Case {
        const char* name;
        const char* scenario;
        int exitCode;
        std::string err;
        std::string tally;
    };
    const Case cases[] = {
        {"one board, then none", "ok", 0, "", "Boards updated: 1, failed: 0\n"},
        {"no board at all", "no-device", 3, "error: Device opened failed\n",
         "Boards updated: 0, failed: 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installed installed(Firmware());
        const Result result =
            installed.Run({.args = {"--loop", "--wait=1"}, .scenario = c.scenario});
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.err, c.err);
        ASSERT_GE(result.out.size(), c.tally.size());
        EXPECT_EQ(result.out.substr(result.out.size() - c.tally.size()), c.tally);
    }
}

// Two sockets: the operator plugs the next board while the one just updated is still
// attached, and pulls the old one only once the next one's run has ended. The loop follows
// boards, not presence: the next board is run on at once, the old one is not taken again
// after that, and --wait ends the loop when no further board comes. Each plan does this alike.
TEST(Cli, LoopUpdatesTheNextBoardPluggedBeforeTheOldIsPulled) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> outcomes;  // per board, JSON outcome names or text results
        std::string tally;
    };
    const Case cases[] = {
        {"update", {}, 0, {"Update Success", "Update Success"}, "Boards updated: 2, failed: 0\n"},
        {"update if different",
         {"--if-different", "--json"},
         0,
         {"success", "success"},
         "{\"event\":\"tally\",\"updated\":2,\"failed\":0,\"exit_code\":0}\n"},
        // The simulated boards start erased: neither holds the file.
        {"verify only",
         {"--verify", "--json"},
         5,
         {"verification-failed", "verification-failed"},
         "{\"event\":\"tally\",\"updated\":0,\"failed\":2,\"exit_code\":5}\n"},
    };
    Installed installed(Firmware());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Launch launch{.args = {"--loop", "--wait=3"}, .scenario = "ok,overlap"};
        launch.args.insert(launch.args.end(), c.args.begin(), c.args.end());
        const Result result = installed.Run(launch);
        EXPECT_EQ(result.exitCode, c.exitCode);
        std::vector<std::string> outcomes;
        std::vector<std::string> boards;  // the lines that name the board opened, in order
        std::size_t start = 0;
        for (std::size_t end; (end = result.out.find('\n', start)) != std::string::npos;
             start = end + 1) {
            std::string line = result.out.substr(start, end - start);
            JsonObject object;
            if (ParseFlatJsonObject(line, object)) {
                // The wait for a third board may end in a run of its own (when the second was
                // taken away in time): "Device opened failed", not a board.
                if (object["event"] == "outcome" && object["outcome"] != "device-failed") {
                    outcomes.push_back(object["outcome"]);
                }
                line = object["event"] == "log" ? object["text"] : "";
            } else if (line == "Update Success" || line == "Verification failed") {
                outcomes.push_back(line);
            }
            if (line.starts_with("Board: ")) boards.push_back(line);
        }
        EXPECT_EQ(outcomes, c.outcomes) << result.out;
        EXPECT_EQ(boards,
                  (std::vector<std::string>{"Board: sim:1, serial SIM0001, location sim-1",
                                            "Board: sim:2, serial SIM0002, location sim-2"}));
        ASSERT_GE(result.out.size(), c.tally.size());
        EXPECT_EQ(result.out.substr(result.out.size() - c.tally.size()), c.tally);
        // Nothing else (under ThreadSanitizer: no report) but the ending wait's verdict.
        if (result.err != "error: Device opened failed\n") {
            EXPECT_EQ(result.err, "");
        }
    }
}

// Every run leaves its lines, the firmware file's path and the outcome in the run log, whether
// the window (here the terminal) is still there or not; a log that cannot be written changes
// nothing.
TEST(Cli, RunLogKeepsEachRunAfterTheWindowIsGone) {
    Installed installed(Firmware());
    const Result failed = installed.Run({.scenario = "crc-mismatch"});
    ASSERT_EQ(failed.exitCode, 5);
    const Result succeeded = installed.Run({});
    ASSERT_EQ(succeeded.exitCode, 0);

    const std::string log = installed.RunLog();
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(log.substr(start, end - start));
    }
    ASSERT_FALSE(lines.empty());
    // "2026-12-16T05:28:30.123Z zelvor-updater-cli[4711]: text"
    for (const std::string& line : lines) {
        ASSERT_GT(line.size(), 25u) << line;
        EXPECT_EQ(line[4], '-') << line;
        EXPECT_EQ(line[10], 'T') << line;
        EXPECT_EQ(line[23], 'Z') << line;
        EXPECT_EQ(line.compare(24, 20, " zelvor-updater-cli["), 0) << line;
    }
    const auto has = [&](const std::string& text) {
        int count = 0;
        for (const std::string& line : lines) {
            const std::size_t colon = line.find("]: ");
            if (colon != std::string::npos && line.substr(colon + 3) == text) ++count;
        }
        return count;
    };
    EXPECT_EQ(
        has("Zelvor Updater 1.21, firmware file " + installed.dir.DirText() + FirmwareFileName()),
        2);
    EXPECT_EQ(has("Verification failed"), 1);
    EXPECT_EQ(has("Outcome: Verification failed (exit code 5)"), 1);
    EXPECT_EQ(has("Outcome: Update Success (exit code 0)"), 1);
    EXPECT_EQ(has("Erace Flash..."), 2);

    // A state folder that is a file: no log, the same run.
    Installed blocked(Firmware());
    EXPECT_FALSE(blocked.dir.Write("state", "not a folder").empty());
    const Result result = blocked.Run({});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, kSuccess);
    EXPECT_EQ(result.err, "");
}

}  // namespace
