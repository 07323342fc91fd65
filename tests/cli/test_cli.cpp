// zelvor-updater-cli-sim run as a person or a script would run it: copied with a firmware
// file into a directory of its own, against a simulated bootloader whose fault the test picks.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "firmware/hex_file.h"
#include "tests/support/temp_dir.h"
#include "tools/hexgen/hex_builder.h"
#include "tools/hexgen/synthetic_firmware.h"

namespace {

// Runs the command-line program as a child process and checks its exit code and what it prints on
// both streams. A test installs the program and a firmware file in a directory of their own and
// names a scenario, which reaches the child through its environment. The parent collects both
// streams through pipes until they close, then reaps the child. A callback on the growing output
// lets a test send a signal at a chosen point. Expected output is put together from shared pieces
// that follow the stages of an update.
struct Result {
    // Stays at -1 if the pipes could not be made, a value no finished process can give.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs program with the scenario in its environment. onOutput sees the standard output so
// far, each time more arrives, and may signal the process.
Result RunProgram(const std::string& program, const char* scenario,
                  std::vector<std::string> args = {},
                  const std::function<void(pid_t, const std::string&)>& onOutput = {}) {
    Result result;
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) {
        ADD_FAILURE() << "pipe";
        return result;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // Once duplicated onto the standard descriptors, the pipe ends are closed, so the program
        // does not inherit extra copies through execv.
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(out[0]);
        close(err[0]);
        close(out[1]);
        close(err[1]);
        setenv("ZELVOR_SIM_SCENARIO", scenario, 1);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only if execv fails. _exit ends the child without running the exit handlers or
        // flushing the buffers it copied from the test process; 127 is what a shell reports for a
        // command it cannot find.
        _exit(127);
    }
    // The parent must give up its copies of the write ends. While one is open, read never reports
    // the end and the loop below would not finish.
    close(out[1]);
    close(err[1]);
    // Both pipes are watched together. Reading one to its end first could block for good, with the
    // child stuck writing to the other, full one.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            // poll skips a negative descriptor, which is how a finished pipe is marked. Any event
            // leads to a read, including a hang-up, so data still in the pipe is fetched before
            // the end is seen.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
                continue;
            }
            (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            // Passes the whole text so far, since a line may arrive split over two reads. The
            // child is not reaped until after the loop, so pid still belongs to it.
            if (i == 0 && onOutput) onOutput(pid, result.out);
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A death by signal is moved above 1000, out of reach of real exit codes: killed by SIGINT
    // gives 1002, while a program that handles it and exits with 130 gives 130.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    return result;
}

// A directory holding a copy of the program and, unless firmware is empty, the firmware file.
// Its path reads DIR/ in the output that Run returns.
struct Installed {
    CTempDir dir;
    std::string program;

    Result Run(const char* scenario, std::vector<std::string> args = {},
               const std::function<void(pid_t, const std::string&)>& onOutput = {}) const {
        // The callback works on the raw output. The directory's path is replaced afterwards, and
        // in the standard output alone.
        Result result = RunProgram(program, scenario, std::move(args), onOutput);
        const std::string folder = dir.DirText();
        for (std::size_t at; (at = result.out.find(folder)) != std::string::npos;) {
            result.out.replace(at, folder.size(), "DIR/");
        }
        return result;
    }

    // The child keeps the test's working directory, so the program has to find the firmware file
    // beside itself. An empty string installs no file.
    explicit Installed(const std::string& firmware) {
        program = dir.Path("zelvor-updater-cli-sim");
        std::filesystem::copy_file(ZELVOR_CLI_SIM, program);
        if (!firmware.empty()) {
            EXPECT_FALSE(dir.Write(FirmwareFileName(), firmware).empty());
        }
    }
};

std::string Firmware() {
    return CHexBuilder().Block(0x1D000000, PseudoRandomBytes(3, 4000), 16).EndOfFile().Text();
}

// Stops before the result of opening the device, so the case without a device can continue it
// differently.
const char kLoaded[] =
    "Loading Hex file...\nHex file loaded successfully\n"
    "Firmware file: DIR/Zelvor_Ver121_Main.hex\nOpen Device...\n";
const std::string kOpened =
    std::string(kLoaded) + "Device opened successfully\nConnecting Device...\n";
const char kConnected[] = "Device connected successfully\nBootloader Firmware Version: 1.4\n";
// Compared byte for byte, spelling included, so a change to the program's messages has to be made
// here as well.
const char kToVerify[] =
    "Erace Flash...\nFlash erased successfully\nWrite Flash...\nProgramming completed\n"
    "Verify Flash...\n";

TEST(Cli, ExitCodeAndOutputTellHowTheUpdateEnded) {
    const std::string good = Firmware();
    const std::string invalid = CHexBuilder()
                                    .LinearAddress(0x1D00)
                                    .Data(0x0000, {0x01, 0x02})
                                    .Line(":0400100011223344FF")  // checksum should be 42
                                    .EndOfFile()
                                    .Text();
    struct Case {
        const char* name;
        std::string firmware;
        const char* scenario;
        int exitCode;
        std::string out;
        std::string err;
    };
    // Each failure repeats the last output line on the error stream after "error: ". The text for
    // the absent file comes from strerror, because its wording depends on the platform.
    const Case cases[] = {
        {"success", good, "ok", 0,
         kOpened + kConnected + kToVerify +
             "Verification successfull\nUpdate Success\n",
         ""},
        {"no firmware file", "", "ok", 2,
         "Loading Hex file...\nDIR/Zelvor_Ver121_Main.hex: " + std::string(std::strerror(ENOENT)) +
             "\nHex file loading failed\n",
         "error: Hex file loading failed\n"},
        {"invalid firmware file", invalid, "ok", 2,
         "Loading Hex file...\nDIR/Zelvor_Ver121_Main.hex: line 3: record checksum mismatch\n"
         "Hex file loading failed\n",
         "error: Hex file loading failed\n"},
        {"no device", good, "no-device", 3,
         std::string(kLoaded) + "No bootloader (USB 1209:0001) is attached\nDevice opened failed\n",
         "error: Device opened failed\n"},
        {"silent device", good, "silent", 4,
         kOpened + "No Response from the device. Operation failed\n",
         "error: No Response from the device. Operation failed\n"},
        {"CRC mismatch", good, "crc-mismatch", 5,
         kOpened + kConnected + kToVerify + "Verification failed\n",
         "error: Verification failed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so the one without a firmware file cannot find a file
        // left by another.
        Installed installed(c.firmware);
        const Result result = installed.Run(c.scenario);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

TEST(Cli, CtrlCStopsOnlyBeforeErasing) {
    struct Case {
        const char* name;
        const char* scenario;
        const char* interruptAfter;  // output line after which Ctrl-C is pressed
        int exitCode;
        std::string out;
        const char* errHas;
    };
    // 130 is 128 plus 2, the number of SIGINT. Once erasing has begun, the same signal must change
    // neither the exit code nor the standard output.
    const Case cases[] = {
        // A silent device keeps the tool connecting for six seconds.
        {"while connecting", "silent", "Connecting Device...", 130, kOpened,
         "Stopped before erasing; the device was not changed."},
        {"while erasing", "ok", "Erace Flash...", 0,
         kOpened + kConnected + kToVerify +
             "Verification successfull\nUpdate Success\n",
         "Cannot stop now"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installed installed(Firmware());
        bool sent = false;
        // The line feed makes the search wait for the complete line.
        const std::string line = std::string(c.interruptAfter) + "\n";
        const Result result =
            installed.Run(c.scenario, {}, [&](pid_t pid, const std::string& out) {
                // The line stays in the accumulated text, so without the flag each later piece of
                // output would send another signal.
                if (!sent && out.find(line) != std::string::npos) {
                    sent = true;
                    kill(pid, SIGINT);
                }
            });
        // Without this, the erasing case could match its exit code and output though no signal was
        // ever sent.
        EXPECT_TRUE(sent);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.out, c.out);
        EXPECT_NE(result.err.find(c.errHas), std::string::npos) << result.err;
    }
}

TEST(Cli, TakesNoArguments) {
    Installed installed(Firmware());
    const Result wrong = RunProgram(installed.program, "ok", {"other.hex"});
    // 64 is the conventional code for wrong usage, EX_USAGE. The empty output shows that the
    // refusal comes before the file is loaded.
    EXPECT_EQ(wrong.exitCode, 64);
    EXPECT_EQ(wrong.out, "");
    EXPECT_NE(wrong.err.find("takes no options"), std::string::npos) << wrong.err;
    // Asking for help counts as success, so the text belongs on the standard output.
    const Result help = RunProgram(installed.program, "ok", {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Zelvor_Ver121_Main.hex"), std::string::npos) << help.out;
}

}  // namespace
