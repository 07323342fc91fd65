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
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "checksum/crc16.h"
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

// What a firmware text holds for the log and the firmware event: the file's size, and the
// range and CRC of its image (as zelvor-hexinfo would give them).
struct FirmwareFacts {
    std::size_t size = 0;
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint16_t crc = 0;
};
FirmwareFacts FactsOf(const std::string& text) {
    FirmwareFacts facts;
    CHexFile file;
    EXPECT_TRUE(file.OpenText(text));
    facts.size = text.size();
    file.ImageChecksum(facts.start, facts.length, facts.crc);
    return facts;
}
std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}
// The CRC that a board whose flash holds only fill over the file's range answers.
std::uint16_t FillCrc(const FirmwareFacts& facts, std::uint8_t fill) {
    const std::vector<std::uint8_t> bytes(facts.length, fill);
    return Crc16(bytes.data(), facts.length);
}
std::string FirmwareLine(const FirmwareFacts& facts) {
    return "Firmware: " + std::to_string(facts.size) + " bytes, range " + Hex(facts.start, 8) +
           " (" + std::to_string(facts.length) + " bytes), CRC " + Hex(facts.crc, 4) + "\n";
}

// Up to "Open Device...", for the firmware file at path.
std::string Loaded(const std::string& path = "DIR/Zelvor_Ver121_Main.hex",
                   const std::string& firmware = Firmware()) {
    return "Loading Hex file...\nHex file loaded successfully\nFirmware file: " + path + "\n" +
           FirmwareLine(FactsOf(firmware)) + "Open Device...\n";
}

// The README's table of JSON events: for each event the members that its "Members" column
// names in backticks (besides event, board and ms, which any event may have).
std::map<std::string, std::set<std::string>> ReadmeSchema() {
    const std::string readme = ReadWholeFile(ZELVOR_README);
    std::map<std::string, std::set<std::string>> schema;
    std::size_t at = readme.find("#### JSON Lines");
    EXPECT_NE(at, std::string::npos) << "no JSON section in the README";
    if (at == std::string::npos) return schema;
    at = readme.find("\n|---", at);  // the rows follow the header's rule
    if (at != std::string::npos) at = readme.find('\n', at + 1);
    while (at != std::string::npos && readme.compare(at, 4, "\n| `") == 0) {
        const std::size_t end = readme.find('\n', at + 1);
        const std::string row = readme.substr(at + 1, end - at - 1);
        const std::size_t second = row.find('|', 1);
        const std::size_t third = row.find('|', second + 1);
        const std::string event =
            row.substr(row.find('`') + 1, row.find('`', 3) - row.find('`') - 1);
        const std::string members = row.substr(second, third - second);
        for (std::size_t tick = members.find('`'); tick != std::string::npos;) {
            const std::size_t close = members.find('`', tick + 1);
            if (close == std::string::npos) break;
            schema[event].insert(members.substr(tick + 1, close - tick - 1));
            tick = members.find('`', close + 1);
        }
        at = end;
    }
    return schema;
}

// Every line of out parsed as a strict JSON parser would, each an event of the README's table
// with only the members it documents; a failure names the line.
std::vector<JsonObject> JsonLines(const std::string& out) {
    static const std::map<std::string, std::set<std::string>> schema = ReadmeSchema();
    std::vector<JsonObject> objects;
    std::size_t start = 0;
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = out.substr(start, end - start);
        JsonObject object;
        EXPECT_TRUE(ParseFlatJsonObject(line, object)) << line;
        const auto documented = schema.find(object["event"]);
        EXPECT_NE(documented, schema.end()) << "an event the README lacks: " << line;
        for (const auto& [name, value] : object) {
            // --all names the device on each board's first event, whatever the event.
            const bool common =
                name == "event" || name == "board" || name == "ms" || name.rfind("device.", 0) == 0;
            EXPECT_TRUE(common || (documented != schema.end() && documented->second.count(name)))
                << "a member the README lacks: " << name << " in " << line;
        }
        objects.push_back(object);
    }
    EXPECT_EQ(start, out.size()) << "the output ends with a whole line";
    return objects;
}

// The README's own examples are lines that the tool could write.
TEST(Cli, ReadmeJsonExamplesFollowItsTable) {
    const std::string readme = ReadWholeFile(ZELVOR_README);
    std::string examples;
    for (std::size_t at = readme.find("\n{\"event\""); at != std::string::npos;
         at = readme.find("\n{\"event\"", at + 1)) {
        examples += readme.substr(at + 1, readme.find('\n', at + 1) - at);
    }
    EXPECT_GE(JsonLines(examples).size(), 20u);
}
std::vector<JsonObject> EventsNamed(const std::vector<JsonObject>& objects, const char* event) {
    std::vector<JsonObject> found;
    for (const JsonObject& object : objects) {
        if (object.at("event") == event) found.push_back(object);
    }
    return found;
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
         kOpened + "No answer in the version step after 30 attempts of 200 ms\n" +
             "No Response from the device. Operation failed\n",
         "error: No Response from the device. Operation failed\n"},
        {"CRC mismatch", good, "", "crc-mismatch", 5,
         kOpened + kConnected + kToVerify + "Device CRC " + Hex(FillCrc(FactsOf(good), 0), 4) +
             ", file CRC " + Hex(FactsOf(good).crc, 4) + "\nVerification failed\n",
         "error: Verification failed\n"},
        // FILE is the firmware, whatever lies beside the program.
        {"named file", InvalidFirmware(), good, "ok", 0,
         Loaded("DIR/firmware/board.hex") + kBoardOpened + "Connecting Device...\n" + kConnected +
             kToVerify + "Verification successfull\nUpdate Success\n",
         ""},
        {"named file invalid", good, InvalidFirmware(), "ok", 2,
         "Loading Hex file...\nDIR/firmware/board.hex: line 3: record checksum mismatch\n"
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
        if (c.exitCode != 64) continue;
        EXPECT_NE(result.err.find("usage:"), std::string::npos) << result.err;
        // With --json on the line, a script still gets one JSON line that says why (first
        // here: "--device --json" would take it as the path).
        std::vector<std::string> args = {"--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result json = installed.Run({.args = args});
        EXPECT_EQ(json.exitCode, 64);
        const std::vector<JsonObject> objects = JsonLines(json.out);
        ASSERT_EQ(objects.size(), 1u) << json.out;
        JsonObject error = objects[0];
        EXPECT_EQ(error["event"], "usage-error");
        EXPECT_EQ(error["exit_code"], "64");
        EXPECT_NE(error["text"].find(c.errHas), std::string::npos) << json.out;
    }
    // --json after what was refused counts too.
    const Result late = installed.Run({.args = {"--force", "--json"}});
    EXPECT_EQ(late.exitCode, 64);
    EXPECT_EQ(late.out,
              "{\"event\":\"usage-error\",\"text\":\"unknown option --force\",\"exit_code\":64}\n");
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
    const std::string opened = Loaded("DIR/Zelvor_Ver121_Main.hex", SlowFirmware()) + kBoardOpened +
                               "Connecting Device...\n";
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
                EXPECT_EQ(result.out, opened);
                EXPECT_NE(result.err.find("Stopped before erasing; the device was not changed."),
                          std::string::npos)
                    << result.err;
            } else {
                EXPECT_EQ(result.exitCode, 0);
                EXPECT_EQ(result.out, opened + kConnected + kToVerify +
                                          "Verification successfull\nUpdate Success\n");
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

// The JSON Lines of one run: the same log lines as the text form, the firmware and the board,
// the version, progress while programming at most every 100 ms and ending with every line
// done, and the outcome with the step it ended in, its exit code and duration.
TEST(Cli, JsonTellsEveryEventAsOneObjectPerLine) {
    const FirmwareFacts facts = FactsOf(Firmware());
    const std::string fileCrc = Hex(facts.crc, 4);
    struct Case {
        const char* name;
        const char* scenario;
        int exitCode;
        std::string log;  // the log lines of the text form (its final box line is the outcome)
        const char* outcome;
        const char* text;
        std::string deviceCrc;
    };
    const Case cases[] = {
        {"success", "ok", 0, kSuccess.substr(0, kSuccess.size() - 15), "success", "Update Success",
         fileCrc},
        {"CRC mismatch", "crc-mismatch", 5,
         kOpened + kConnected + kToVerify + "Device CRC " + Hex(FillCrc(facts, 0), 4) +
             ", file CRC " + fileCrc + "\nVerification failed\n",
         "verification-failed", "Verification failed", Hex(FillCrc(facts, 0), 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installed installed(Firmware());
        const Result result = installed.Run({.args = {"--json"}, .scenario = c.scenario});
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.err, "");
        std::string log;
        std::vector<JsonObject> progress;
        for (JsonObject& object : JsonLines(result.out)) {
            EXPECT_EQ(object["board"], "1");
            EXPECT_FALSE(object["ms"].empty());
            const std::string& event = object["event"];
            if (event == "log") {
                log += object["text"] + "\n";
            } else if (event == "progress") {
                progress.push_back(object);
            } else if (event != "firmware" && event != "device" && event != "version" &&
                       event != "outcome") {
                ADD_FAILURE() << "unexpected event: " << event;
            }
        }
        EXPECT_EQ(log, c.log);
        const std::vector<JsonObject> all = JsonLines(result.out);
        const std::vector<JsonObject> firmware = EventsNamed(all, "firmware");
        ASSERT_EQ(firmware.size(), 1u);
        EXPECT_EQ(firmware[0].at("path"), "DIR/Zelvor_Ver121_Main.hex");
        EXPECT_EQ(firmware[0].at("size"), std::to_string(facts.size));
        EXPECT_EQ(firmware[0].at("start"), Hex(facts.start, 8));
        EXPECT_EQ(firmware[0].at("length"), std::to_string(facts.length));
        EXPECT_EQ(firmware[0].at("crc"), fileCrc);
        const std::vector<JsonObject> devices = EventsNamed(all, "device");
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_EQ(devices[0].at("path"), "sim:1");
        EXPECT_EQ(devices[0].at("serial"), "SIM0001");
        EXPECT_EQ(devices[0].at("location"), "sim-1");
        EXPECT_EQ(devices[0].at("in_use"), "false");
        const std::vector<JsonObject> versions = EventsNamed(all, "version");
        ASSERT_EQ(versions.size(), 1u);
        EXPECT_EQ(versions[0].at("major"), "1");
        EXPECT_EQ(versions[0].at("minor"), "4");
        ASSERT_FALSE(progress.empty());
        long lastDone = -1;
        long lastMs = -100;
        for (JsonObject& p : progress) {
            const long done = std::stol(p["done"]);
            const long ms = std::stol(p["ms"]);
            EXPECT_GT(done, lastDone);
            EXPECT_LE(done, std::stol(p["total"]));
            // The last one, with every line done, comes whenever programming ends.
            if (&p != &progress.back()) {
                EXPECT_GE(ms - lastMs, 100);
            }
            lastDone = done;
            lastMs = ms;
        }
        EXPECT_EQ(progress.back()["done"], progress.back()["total"]);
        const std::vector<JsonObject> outcomes = EventsNamed(all, "outcome");
        ASSERT_EQ(outcomes.size(), 1u);
        JsonObject outcome = outcomes[0];
        EXPECT_EQ(outcome["outcome"], c.outcome);
        EXPECT_EQ(outcome["text"], c.text);
        EXPECT_EQ(outcome["step"], "verify");
        EXPECT_EQ(outcome["device_crc"], c.deviceCrc);
        EXPECT_EQ(outcome["file_crc"], fileCrc);
        EXPECT_EQ(outcome["exit_code"], std::to_string(c.exitCode));
        EXPECT_GT(std::stol(outcome["duration_ms"]), 0);
    }
}

// Every way a run fails says why, once, in the same words everywhere: the reason line comes in
// the log just before the final line (the desktop apps' box shows it under the final text),
// and the JSON outcome carries the step it ended in, the reason, and the attempts and time-out
// of a request that got no answer or both CRCs of a verification.
TEST(Cli, EveryFailureSaysWhyInTextAndJson) {
    const FirmwareFacts facts = FactsOf(Firmware());
    struct Case {
        const char* name;
        std::string firmware;  // beside the program ("": none)
        const char* scenario;
        std::vector<std::string> args;
        int exitCode;
        const char* outcome;
        const char* step;
        std::string reason;  // '*' at its end: any rest (the system's words)
        const char* text;
        std::map<std::string, std::string> members;  // further members of the outcome
    };
    const std::string noFile = "DIR/Zelvor_Ver121_Main.hex: " + std::string(std::strerror(ENOENT));
    const Case cases[] = {
        {"no firmware file",
         "",
         "ok",
         {},
         2,
         "file-failed",
         "file",
         noFile,
         "Hex file loading failed",
         {}},
        {"invalid firmware file",
         InvalidFirmware(),
         "ok",
         {},
         2,
         "file-failed",
         "file",
         "DIR/Zelvor_Ver121_Main.hex: line 3: record checksum mismatch",
         "Hex file loading failed",
         {}},
        {"no device",
         Firmware(),
         "no-device",
         {},
         3,
         "device-failed",
         "device",
         kNoBootloader.substr(0, kNoBootloader.size() - 1),
         "Device opened failed",
         {}},
        {"board asked for is missing",
         Firmware(),
         "ok",
         {"--serial", "SIM0042"},
         3,
         "device-failed",
         "device",
         "The bootloader with serial SIM0042 is not attached",
         "Device opened failed",
         {}},
        {"no answer to the version request",
         Firmware(),
         "silent",
         {},
         4,
         "no-response",
         "version",
         "No answer in the version step after 30 attempts of 200 ms",
         "No Response from the device. Operation failed",
         {{"attempts", "30"}, {"timeout_ms", "200"}}},
        {"no answer to the erase request",
         Firmware(),
         "no-answer-erase",
         {},
         4,
         "no-response",
         "erase",
         "No answer in the erase step after 3 attempts of 5000 ms",
         "No Response from the device. Operation failed",
         {{"attempts", "3"}, {"timeout_ms", "5000"}}},
        {"no answer to a program request",
         Firmware(),
         "no-answer-program",
         {},
         4,
         "no-response",
         "program",
         "No answer in the program step after 3 attempts of 500 ms",
         "No Response from the device. Operation failed",
         {{"attempts", "3"}, {"timeout_ms", "500"}}},
        {"no answer to the CRC request",
         Firmware(),
         "no-answer-crc",
         {"--verify"},
         4,
         "no-response",
         "verify",
         "No answer in the verify step after 3 attempts of 5000 ms",
         "No Response from the device. Operation failed",
         {{"attempts", "3"}, {"timeout_ms", "5000"}}},
        {"unplugged while programming",
         SlowFirmware(),
         "unplug",
         {},
         4,
         "no-response",
         "program",
         "The bootloader was disconnected in the program step",
         "No Response from the device. Operation failed",
         {}},
        {"CRC mismatch",
         Firmware(),
         "crc-mismatch",
         {},
         5,
         "verification-failed",
         "verify",
         "Device CRC " + Hex(FillCrc(facts, 0), 4) + ", file CRC " + Hex(facts.crc, 4),
         "Verification failed",
         {{"device_crc", Hex(FillCrc(facts, 0), 4)}, {"file_crc", Hex(facts.crc, 4)}}},
        {"verify an erased board",
         Firmware(),
         "ok",
         {"--verify"},
         5,
         "verification-failed",
         "verify",
         "Device CRC " + Hex(FillCrc(facts, 0xFF), 4) + ", file CRC " + Hex(facts.crc, 4),
         "Verification failed",
         {{"device_crc", Hex(FillCrc(facts, 0xFF), 4)}, {"file_crc", Hex(facts.crc, 4)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installed installed(c.firmware);
        const Result text = installed.Run({.args = c.args, .scenario = c.scenario});
        EXPECT_EQ(text.exitCode, c.exitCode);
        const std::string tail = c.reason + "\n" + c.text + "\n";
        ASSERT_GE(text.out.size(), tail.size()) << text.out;
        EXPECT_EQ(text.out.substr(text.out.size() - tail.size()), tail) << text.out;
        EXPECT_EQ(text.err, std::string("error: ") + c.text + "\n");

        std::vector<std::string> args = c.args;
        args.push_back("--json");
        const Result json = installed.Run({.args = args, .scenario = c.scenario});
        EXPECT_EQ(json.exitCode, c.exitCode);
        const std::vector<JsonObject> outcomes = EventsNamed(JsonLines(json.out), "outcome");
        ASSERT_EQ(outcomes.size(), 1u) << json.out;
        JsonObject outcome = outcomes[0];
        EXPECT_EQ(outcome["outcome"], c.outcome);
        EXPECT_EQ(outcome["step"], c.step);
        EXPECT_EQ(outcome["reason"], c.reason);
        EXPECT_EQ(outcome["text"], c.text);
        EXPECT_EQ(outcome["exit_code"], std::to_string(c.exitCode));
        for (const auto& [name, value] : c.members) {
            EXPECT_EQ(outcome[name], value) << name;
        }
        for (const char* absent : {"attempts", "timeout_ms", "device_crc", "file_crc"}) {
            if (c.members.count(absent) == 0) {
                EXPECT_EQ(outcome.count(absent), 0u) << absent;
            }
        }
    }
}

// Every run names what it wrote where, in the text, the JSON and the run log: the firmware
// by its absolute path (a relative FILE too), size, range and CRC; the board by its path and
// serial. A file name that is not UTF-8 reaches JSON as U+FFFD, so that every line stays valid.
TEST(Cli, EveryRunNamesItsFirmwareAndBoard) {
    struct Case {
        const char* name;
        std::string file;      // FILE, relative to the program's folder
        std::string shown;     // how the text form names it
        std::string jsonPath;  // how the JSON names it
    };
    const Case cases[] = {
        {"relative FILE", "firmware/board.hex", "DIR/firmware/board.hex", "DIR/firmware/board.hex"},
        {"name that is not UTF-8", "firmware/b\xff\xc3rd.hex", "DIR/firmware/b\xff\xc3rd.hex",
         "DIR/firmware/b\xef\xbf\xbd\xef\xbf\xbdrd.hex"},
    };
    const FirmwareFacts facts = FactsOf(Firmware());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installed installed("");
        std::filesystem::create_directory(installed.dir.Path("firmware"));
        EXPECT_FALSE(installed.dir.Write(c.file, Firmware()).empty());
        const Result text = installed.Run({.args = {c.file}});
        EXPECT_EQ(text.exitCode, 0);
        EXPECT_EQ(text.out.rfind(Loaded(c.shown), 0), 0u) << text.out;
        const std::string log = installed.RunLog();
        const std::string absolute = installed.dir.DirText() + c.file;
        for (const std::string& line :
             {"firmware file " + absolute, "Firmware file: " + absolute,
              FirmwareLine(facts).substr(0, FirmwareLine(facts).size() - 1),
              std::string("Board: sim:1, serial SIM0001, location sim-1")}) {
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        }

        const Result json = installed.Run({.args = {c.file, "--json"}});
        EXPECT_EQ(json.exitCode, 0);
        const std::vector<JsonObject> objects = JsonLines(json.out);
        const std::vector<JsonObject> firmware = EventsNamed(objects, "firmware");
        ASSERT_EQ(firmware.size(), 1u);
        EXPECT_EQ(firmware[0].at("path"), c.jsonPath);
        EXPECT_EQ(firmware[0].at("crc"), Hex(facts.crc, 4));
        EXPECT_EQ(EventsNamed(objects, "device").size(), 1u);

        // A file that cannot be loaded is named the same way.
        const Result missing = installed.Run({.args = {c.file + ".old", "--json"}});
        EXPECT_EQ(missing.exitCode, 2);
        const std::vector<JsonObject> outcomes = EventsNamed(JsonLines(missing.out), "outcome");
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].at("reason").rfind(c.jsonPath + ".old: ", 0), 0u)
            << outcomes[0].at("reason");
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
    const FirmwareFacts facts = FactsOf(Firmware());
    const std::string kNoCrc =
        "No answer in the verify step after 3 attempts of 5000 ms\n"
        "No Response from the device. Operation failed\n";
    const Case cases[] = {
        {"verify an erased board",
         {"--verify"},
         "ok",
         5,
         kToCheck + "Device CRC " + Hex(FillCrc(facts, 0xFF), 4) + ", file CRC " +
             Hex(facts.crc, 4) + "\nVerification failed\n",
         "verification-failed"},
        {"verify without a CRC answer",
         {"--verify"},
         "no-answer-crc",
         4,
         kToCheck + kNoCrc,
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
         kToCheck + kNoCrc,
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

// The log line that names simulated board n ("Board: sim:2, serial SIM0002, location sim-2").
std::string BoardNamed(std::size_t n) {
    const std::string number = std::to_string(n);
    return "Board: sim:" + number + ", serial SIM000" + number + ", location sim-" + number + "\n";
}

// The line at the end of --all for board n of the simulated ones ("Board 2 [sim-2]: ...").
std::string SummaryLine(std::size_t n, const char* text, int exitCode) {
    const std::string number = std::to_string(n);
    return "Board " + number + " [sim-" + number + "]: " + text + " (exit code " +
           std::to_string(exitCode) + ")\n";
}

// --all: every board attached at the start in a run of its own, at once. Each board's verdict
// is the one its own scenario gives, whatever the boards beside it do (a wrong CRC, no
// answer, unplugged); the exit code is the first failing board's in list order; each board's
// lines carry its name, and the end has one line per board and the tally. The same in JSON:
// each board's events have its number, its first event names the device.
TEST(Cli, AllUpdatesEveryBoardOnItsOwn) {
    struct Board {
        const char* text;  // its final text
        const char* json;  // its outcome in JSON
        int exitCode;
        bool erases;  // "Erace Flash..." comes, where the plan erases at all
    };
    const char noResponse[] = "No Response from the device. Operation failed";
    const Board success{"Update Success", "success", 0, true};
    const Board wrongCrc{"Verification failed", "verification-failed", 5, true};
    const Board unplugged{noResponse, "no-response", 4, true};
    const Board silent{noResponse, "no-response", 4, false};
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* scenario;
        int exitCode;
        std::vector<Board> boards;
        bool erases;  // the plan may erase (not --verify)
        std::string firmware = Firmware();
    };
    const Case cases[] = {
        {"a wrong CRC and an unplugged board among good ones",
         {"--all"},
         "ok,ok,crc-mismatch,unplug,ok",
         5,
         {success, success, wrongCrc, unplugged, success},
         true,
         SlowFirmware()},  // long enough for unplug's 40 requests
        {"the first failure in list order decides the exit code",
         {"--all"},
         "ok,unplug-early,crc-mismatch",
         4,
         {success, unplugged, wrongCrc},
         true},
        {"every board updated", {"--all"}, "ok,ok", 0, {success, success}, true},
        {"verify every board, one silent",
         {"--all", "--verify"},
         "ok,silent",
         5,
         {wrongCrc, silent},
         false},
        {"update the boards that differ",
         {"--if-different", "--all"},
         "ok,crc-mismatch",
         5,
         {success, wrongCrc},
         true},
        {"the board that a wait finds", {"--all", "--wait=10"}, "late", 0, {success}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FirmwareFacts facts = FactsOf(c.firmware);
        Installed installed(c.firmware);
        const Result text = installed.Run({.args = c.args, .scenario = c.scenario});
        EXPECT_EQ(text.exitCode, c.exitCode);
        std::string summary;
        int updated = 0;
        for (std::size_t i = 0; i < c.boards.size(); ++i) {
            const Board& board = c.boards[i];
            const std::string n = std::to_string(i + 1);
            const std::string prefix = "[sim-" + n + "] ";
            summary += SummaryLine(i + 1, board.text, board.exitCode);
            updated += board.exitCode == 0 ? 1 : 0;
            // A sample of the board's lines, each with its name.
            for (const std::string& line : {std::string("Open Device...\n"), BoardNamed(i + 1)}) {
                EXPECT_NE(text.out.find(prefix + line), std::string::npos) << prefix << line;
            }
            EXPECT_EQ(text.out.find(prefix + "Erace Flash...\n") != std::string::npos,
                      c.erases && board.erases)
                << prefix;
            if (board.exitCode == 0) {
                EXPECT_NE(text.out.find(prefix + "Update Success\n"), std::string::npos) << prefix;
            } else {
                EXPECT_NE(text.err.find(prefix + "error: " + board.text + "\n"), std::string::npos)
                    << text.err;
            }
        }
        const std::string tally = "Boards updated: " + std::to_string(updated) +
                                  ", failed: " + std::to_string(c.boards.size() - updated) + "\n";
        ASSERT_GE(text.out.size(), summary.size() + tally.size());
        EXPECT_EQ(text.out.substr(text.out.size() - summary.size() - tally.size()),
                  summary + tally);

        std::vector<std::string> args = c.args;
        args.push_back("--json");
        const Result json = installed.Run({.args = args, .scenario = c.scenario});
        EXPECT_EQ(json.exitCode, c.exitCode);
        const std::vector<JsonObject> objects = JsonLines(json.out);
        std::set<std::string> named;  // the boards whose first event has come
        std::vector<JsonObject> outcomes(c.boards.size());
        for (const JsonObject& object : objects) {
            if (object.count("board") == 0 || object.at("event") == "summary") continue;
            const std::string n = object.at("board");
            const bool first = named.insert(n).second;
            EXPECT_EQ(object.count("device.path"), first ? 1u : 0u) << n;
            if (first) {
                EXPECT_EQ(object.at("device.path"), "sim:" + n);
                EXPECT_EQ(object.at("device.serial"), "SIM000" + n);
                EXPECT_EQ(object.at("device.location"), "sim-" + n);
            }
            const std::size_t i = std::stoul(n) - 1;
            ASSERT_LT(i, c.boards.size()) << n;
            if (object.at("event") == "outcome") outcomes[i] = object;
        }
        EXPECT_EQ(named.size(), c.boards.size());
        const std::vector<JsonObject> summaries = EventsNamed(objects, "summary");
        ASSERT_EQ(summaries.size(), c.boards.size());
        for (std::size_t i = 0; i < c.boards.size(); ++i) {
            SCOPED_TRACE(i + 1);
            EXPECT_EQ(outcomes[i]["outcome"], c.boards[i].json);
            EXPECT_EQ(outcomes[i]["exit_code"], std::to_string(c.boards[i].exitCode));
            EXPECT_EQ(summaries[i].at("board"), std::to_string(i + 1));
            EXPECT_EQ(summaries[i].at("outcome"), c.boards[i].json);
            // A good board holds the whole file, whatever its neighbours did.
            if (c.boards[i].exitCode == 0) {
                EXPECT_EQ(outcomes[i]["device_crc"], Hex(facts.crc, 4));
            }
        }
        ASSERT_FALSE(objects.empty());
        JsonObject tallied = objects.back();
        EXPECT_EQ(tallied["event"], "tally");
        EXPECT_EQ(tallied["updated"], std::to_string(updated));
        EXPECT_EQ(tallied["exit_code"], std::to_string(c.exitCode));
    }
}

// --all ends as a single run does when nothing can be updated; and its refusals.
TEST(Cli, AllWithoutBoardsOrWithAChoiceEndsAsASingleRunWould) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* scenario;
        int exitCode;
        std::string out;  // the whole standard output, or a part of it (with usage)
    };
    const Case cases[] = {
        {"no board",
         {"--all"},
         "no-device",
         3,
         Loaded() + kNoBootloader + "Device opened failed\n"},
        {"no board within the wait",
         {"--all", "--wait=1"},
         "no-device",
         3,
         Loaded() + kNoBootloader + "Device opened failed\n"},
        {"with a board choice", {"--all", "--serial", "SIM0001"}, "ok", 64, "--all takes every"},
        {"with --list", {"--list", "--all"}, "ok", 64, "--list takes no FILE"},
    };
    Installed installed(Firmware());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result result = installed.Run({.args = c.args, .scenario = c.scenario});
        EXPECT_EQ(result.exitCode, c.exitCode);
        if (c.exitCode == 64) {
            EXPECT_EQ(result.out, "");
            EXPECT_NE(result.err.find(c.out), std::string::npos) << result.err;
            EXPECT_NE(result.err.find("usage:"), std::string::npos) << result.err;
        } else {
            EXPECT_EQ(result.out, c.out);
        }
    }
}

// --loop --all: every socket on its own. Boards plugged at different moments are each started
// as they appear (board numbers in that order), a failing one changes no other's verdict, each
// board's line comes at its verdict, and --wait ends the loop once no board has run or come for
// that long; then the tally. The exit code is the last failing board's, 3 with no board at all.
TEST(Cli, LoopAllServesEverySocketOnItsOwn) {
    struct Board {
        std::size_t socket;  // sim-N
        const char* text;
        const char* json;
        int exitCode;
    };
    const char noResponse[] = "No Response from the device. Operation failed";
    struct Case {
        const char* name;
        const char* scenario;
        int exitCode;
        std::vector<Board> boards;  // by board number
        std::string firmware = Firmware();
    };
    const Case cases[] = {
        {"a late board beside a wrong CRC",
         "ok,late,crc-mismatch",
         5,
         {{1, "Update Success", "success", 0},
          {3, "Verification failed", "verification-failed", 5},
          {2, "Update Success", "success", 0}}},
        {"an unplugged board among good ones",
         "unplug,ok",
         4,
         {{1, noResponse, "no-response", 4}, {2, "Update Success", "success", 0}},
         SlowFirmware()},
        {"no board at all", "no-device", 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installed installed(c.firmware);
        const Result text =
            installed.Run({.args = {"--loop", "--all", "--wait=1"}, .scenario = c.scenario});
        EXPECT_EQ(text.exitCode, c.exitCode);
        int updated = 0;
        for (std::size_t i = 0; i < c.boards.size(); ++i) {
            const Board& board = c.boards[i];
            const std::string number = std::to_string(i + 1);
            const std::string name = "sim-" + std::to_string(board.socket);
            updated += board.exitCode == 0 ? 1 : 0;
            std::string summary = "Board " + number;
            summary += " [" + name + "]: " + board.text;
            summary += " (exit code " + std::to_string(board.exitCode) + ")\n";
            const std::size_t at = text.out.find(summary);
            ASSERT_NE(at, std::string::npos) << summary << text.out;
            EXPECT_EQ(text.out.find(summary, at + 1), std::string::npos) << "twice: " << summary;
            // Told at its verdict, right after the board's own last line.
            const std::string last = "[" + name + "] " + board.text + "\n";
            if (board.exitCode == 0) {
                EXPECT_EQ(text.out.rfind(last, at) + last.size(), at) << text.out;
            }
        }
        const std::string tally = "Boards updated: " + std::to_string(updated) +
                                  ", failed: " + std::to_string(c.boards.size() - updated) + "\n";
        ASSERT_GE(text.out.size(), tally.size());
        EXPECT_EQ(text.out.substr(text.out.size() - tally.size()), tally);

        const Result json = installed.Run(
            {.args = {"--loop", "--all", "--wait=1", "--json"}, .scenario = c.scenario});
        EXPECT_EQ(json.exitCode, c.exitCode);
        const std::vector<JsonObject> objects = JsonLines(json.out);
        std::set<std::string> named;
        for (const JsonObject& object : objects) {
            if (object.count("board") == 0 || object.at("event") == "summary") continue;
            const std::string n = object.at("board");
            const bool first = named.insert(n).second;
            EXPECT_EQ(object.count("device.location"), first ? 1u : 0u) << n;
            const std::size_t i = std::stoul(n) - 1;
            ASSERT_LT(i, c.boards.size()) << n;
            if (first) {
                EXPECT_EQ(object.at("device.location"),
                          "sim-" + std::to_string(c.boards[i].socket));
            }
            if (object.at("event") == "outcome") {
                EXPECT_EQ(object.at("outcome"), c.boards[i].json) << n;
            }
        }
        EXPECT_EQ(named.size(), c.boards.size());
        EXPECT_EQ(EventsNamed(objects, "summary").size(), c.boards.size());
        ASSERT_FALSE(objects.empty());
        JsonObject tallied = objects.back();
        EXPECT_EQ(tallied["event"], "tally");
        EXPECT_EQ(tallied["updated"], std::to_string(updated));
        EXPECT_EQ(tallied["exit_code"], std::to_string(c.exitCode));
    }
}

// --loop --all and a stop signal: the board programming runs to its verdict, the board still
// connecting is stopped and not counted, and no board starts after it (the one plugged later
// is never opened); then the tally.
TEST(Cli, LoopAllStopStartsNoNewBoardAndLetsTheRunningOnesFinish) {
    Installed installed(SlowFirmware());
    bool sent = false;
    const Result result =
        installed.Run({.args = {"--loop", "--all"},
                       .scenario = "silent,ok,later",
                       .onOutput = SignalAfter("[sim-2] Write Flash...", SIGINT, sent)});
    ASSERT_TRUE(sent);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.err.find("[sim-1] Stopped before erasing; the device was not changed.\n"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("[sim-2] Cannot stop now"), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("[sim-3]"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Board 1 [sim-1]: Stopped before erasing; the device was not "
                              "changed. (exit code 130)\n"),
              std::string::npos)
        << result.out;
    const std::string end =
        "Board 2 [sim-2]: Update Success (exit code 0)\n"
        "Boards updated: 1, failed: 0\n";
    ASSERT_GE(result.out.size(), end.size());
    EXPECT_EQ(result.out.substr(result.out.size() - end.size()), end);
    EXPECT_NE(installed.RunLog().find("]: Loop: boards updated: 1, failed: 0 (exit code 0)\n"),
              std::string::npos);
}

// A stop signal stops the boards not yet erasing; a board that is erasing or programming runs
// to its verdict; then the lines per board and the tally. Each board's run log lines carry its
// number.
TEST(Cli, AllStopsOnlyTheBoardsNotYetErasing) {
    Installed installed(SlowFirmware());
    bool sent = false;
    // A silent board keeps connecting for six seconds; the other is programming by then.
    const Result result =
        installed.Run({.args = {"--all"},
                       .scenario = "silent,ok",
                       .onOutput = SignalAfter("[sim-2] Write Flash...", SIGINT, sent)});
    ASSERT_TRUE(sent);
    EXPECT_EQ(result.exitCode, 130);
    EXPECT_NE(result.err.find("[sim-1] Stopped before erasing; the device was not changed.\n"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("[sim-2] Cannot stop now"), std::string::npos) << result.err;
    EXPECT_NE(result.out.find("[sim-2] Update Success\n"), std::string::npos) << result.out;
    const std::string end =
        "Board 1 [sim-1]: Stopped before erasing; the device was not changed. (exit code 130)\n"
        "Board 2 [sim-2]: Update Success (exit code 0)\n"
        "Boards updated: 1, failed: 1\n";
    ASSERT_GE(result.out.size(), end.size());
    EXPECT_EQ(result.out.substr(result.out.size() - end.size()), end);

    const std::string log = installed.RunLog();
    const auto has = [&](const std::string& text) { return log.find(text) != std::string::npos; };
    EXPECT_TRUE(has(" zelvor-updater-cli#1[")) << log;
    EXPECT_TRUE(has("]: Stopped before erasing; the device was not changed. (signal 2)\n"));
    EXPECT_TRUE(has(" zelvor-updater-cli#2[")) << log;
    EXPECT_TRUE(has("]: Outcome: Update Success (exit code 0)\n")) << log;
    EXPECT_TRUE(has("]: All: boards updated: 1, failed: 1 (exit code 130)\n")) << log;
    // Every line of a board is named by its board alone.
    std::size_t lines = 0;
    for (std::size_t at = log.find(" zelvor-updater-cli#2["); at != std::string::npos;
         at = log.find(" zelvor-updater-cli#2[", at + 1)) {
        ++lines;
    }
    EXPECT_GE(lines, 10u);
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
        std::vector<std::string> moreArgs = {};
    };
    const Case cases[] = {
        {"three boards, the second fails",
         "ok,crc-mismatch,ok",
         true,
         "{\"event\":\"log\",\"board\":4,",
         1,
         SIGINT,
         5,
         {"success", "verification-failed", "success"},  // the fourth never came: no outcome
         "{\"event\":\"tally\",\"updated\":2,\"failed\":1,\"exit_code\":5}\n"},
        // The wait for a third board runs out: the tally alone ends the loop.
        {"bounded wait runs out after two boards",
         "ok,ok",
         true,
         "",
         0,
         0,
         0,
         {"success", "success"},
         "{\"event\":\"tally\",\"updated\":2,\"failed\":0,\"exit_code\":0}\n",
         false,
         {"--wait=2"}},
        // Each board is compared first; the erased ones differ and are updated.
        {"update if different, board after board",
         "ok,crc-mismatch,ok",
         true,
         "{\"event\":\"log\",\"board\":4,",
         1,
         SIGINT,
         5,
         {"success", "verification-failed", "success"},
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
        for (const std::string& arg : c.moreArgs) launch.args.push_back(arg);
        launch.onOutput = [&](pid_t pid, const std::string& out) {
            if (c.signal == 0) return;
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
        EXPECT_EQ(sent, c.signal != 0);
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
        // The run log keeps which board each run was and the tally.
        const std::string log = installed.RunLog();
        // Every board with an outcome, and the one waited for when the loop ended waiting
        // (all but the stop put off until a verdict).
        const std::size_t boards = c.outcomes.size() + (c.signal == SIGTERM ? 0 : 1);
        for (std::size_t board = 1; board <= boards + 1; ++board) {
            const std::string line = "]: Loop: board " + std::to_string(board) + "\n";
            EXPECT_EQ(log.find(line) != std::string::npos, board <= boards) << line << log;
        }
        int updated = 0;
        for (const std::string& outcome : c.outcomes) {
            updated += outcome == "success" || outcome == "Update Success" ? 1 : 0;
        }
        const std::string tally = "]: Loop: boards updated: " + std::to_string(updated) +
                                  ", failed: " + std::to_string(c.outcomes.size() - updated) +
                                  " (exit code " + std::to_string(c.exitCode) + ")\n";
        EXPECT_NE(log.find(tally), std::string::npos) << tally << log;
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
    // One warning says so, however many lines were lost.
    EXPECT_EQ(CountLines(result.err), 1) << result.err;
    EXPECT_EQ(result.err.rfind("warning: the run log " + blocked.dir.DirText() +
                                   "state/zelvor-updater/zelvor-updater.log cannot be written (",
                               0),
              0u)
        << result.err;
    EXPECT_NE(result.err.find("); the update goes on\n"), std::string::npos) << result.err;
}

}  // namespace
