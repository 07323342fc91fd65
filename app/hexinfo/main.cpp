// zelvor-hexinfo FILE: checks a firmware file the way the updater does, and prints what the
// device will be asked to verify.
//   valid file          one line "lines N records R start 0x... length 0x... crc 0x...", exit 0
//   invalid file        "FILE: line N: reason" on standard error, exit 1
//   cannot be opened    "FILE: the system's reason" on standard error, exit 2 (so does a bad
//                       command line)
// zelvor-hexinfo --requests FILE: prints, one per line in upper-case hex, the frame of every
// program request that the updater sends for the file, in order, then the frame of the CRC
// request; the same exit codes.
// Output that cannot be written (zelvor-hexinfo FILE > /dev/full) is exit code 3, whatever
// the file held: a reader that got nothing must not take it for a verdict.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "app/program_arguments.h"
#include "app/program_output.h"
#include "app/utf8_console.h"
#include "firmware/hex_file.h"
#include "link/boot_protocol.h"
#include "link/boot_settings.h"
#include "link/request_builder.h"

namespace {

constexpr int kExitValid = 0;
constexpr int kExitInvalid = 1;
constexpr int kExitCannotOpen = 2;
constexpr int kExitCannotWrite = 3;

constexpr char kUsage[] =
    "usage: zelvor-hexinfo [--requests] FILE\n"
    "       zelvor-hexinfo --help | --version\n"
    "Checks FILE as the updater does and prints its lines, records, image range and CRC\n"
    "(--requests: every request frame the updater sends for it).\n"
    "Exit codes: 0 valid; 1 invalid (FILE: line N: reason on standard error); 2 the file\n"
    "cannot be opened or the command line is wrong; 3 the output cannot be written.\n"
    "See man zelvor-hexinfo.\n";

enum class Mode { Info, Requests, Help, Version };

struct Arguments {
    Mode mode = Mode::Info;
    std::string file;
};

// False (with a message on standard error) when the command line is not understood.
bool ParseArguments(int argc, char** argv, Arguments& arguments) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            arguments.mode = Mode::Help;
        } else if (argument == "--version") {
            if (arguments.mode != Mode::Help) arguments.mode = Mode::Version;
        } else if (argument == "--requests") {
            if (arguments.mode == Mode::Info) arguments.mode = Mode::Requests;
        } else if (argument.size() > 1 && argument[0] == '-') {
            std::fprintf(stderr, "zelvor-hexinfo: unknown option %s\n%s", argv[i], kUsage);
            return false;
        } else if (arguments.file.empty()) {
            arguments.file = argument;
        } else {
            std::fprintf(stderr, "zelvor-hexinfo: one file at a time\n%s", kUsage);
            return false;
        }
    }
    const bool needsFile = arguments.mode == Mode::Info || arguments.mode == Mode::Requests;
    if (needsFile && arguments.file.empty()) {
        std::fputs(kUsage, stderr);
        return false;
    }
    return true;
}

// Says why a file was refused and gives the exit code for it.
int ReportOpenFailure(const std::string& path, const CHexFile& file) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), file.FaultText().c_str());
    return file.OpenError() == HexOpenError::Invalid ? kExitInvalid : kExitCannotOpen;
}

// Opens the file as the updater's start does: one pass checks it, counts its lines and records
// and lays out the image whose range and CRC verification compares.
int RunInfo(const std::string& path) {
    CHexFile file;
    if (!file.OpenPath(path, HexCheck::ChecksumOnly)) return ReportOpenFailure(path, file);
    const std::int32_t records = file.RecordLines();
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint16_t crc = 0;
    file.ImageChecksum(start, length, crc);
    std::printf("lines %d records %d start 0x%08X length 0x%08X crc 0x%04X\n", file.LineTotal(),
                records, start, length, crc);
    return kExitValid;
}

void PrintFrame(std::span<const std::uint8_t> frame) {
    for (const std::uint8_t byte : frame) std::printf("%02X", byte);
    std::printf("\n");
}

// Builds the requests with the link's own request builder, exactly as the updater's worker
// chains them: the first program request from the file's first line, each further one where
// the previous stopped, then the CRC request.
int RunRequests(const std::string& path) {
    CHexFile file;
    if (!file.OpenPath(path)) return ReportOpenFailure(path, file);
    CRequestBuilder builder(file);
    for (bool built = builder.Build(BOOT_CMD_PROGRAM, true); built;
         built = builder.Build(BOOT_CMD_PROGRAM, false)) {
        PrintFrame(builder.Frame());
    }
    builder.Build(BOOT_CMD_READ_CRC, false);
    PrintFrame(builder.Frame());
    return kExitValid;
}

int Run(const Arguments& arguments) {
    switch (arguments.mode) {
        case Mode::Help:
            std::fputs(kUsage, stdout);
            return kExitValid;
        case Mode::Version:
            std::fputs(VersionLine("zelvor-hexinfo").c_str(), stdout);
            return kExitValid;
        case Mode::Requests:
            return RunRequests(arguments.file);
        case Mode::Info:
            break;
    }
    return RunInfo(arguments.file);
}

}  // namespace

int main(int argc, char** argv) {
    const CUtf8Console console;
    CProgramArguments commandLine(argc, argv);
    Arguments arguments;
    if (!ParseArguments(commandLine.Count(), commandLine.Values(), arguments)) {
        return kExitCannotOpen;
    }
    const int exitCode = Run(arguments);
    if (!FlushedWithoutError(stdout)) {
        // One thread: strerror's shared buffer has no other user.
        std::fprintf(stderr, "zelvor-hexinfo: cannot write the output: %s\n",
                     std::strerror(errno));  // NOLINT(concurrency-mt-unsafe)
        return kExitCannotWrite;
    }
    return exitCode;
}
