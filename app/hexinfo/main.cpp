// zelvor-hexinfo FILE: checks a firmware file the way the updater does, and prints what the
// device will be asked to verify.
//   valid file          one line "lines N records R start 0x... length 0x... crc 0x...", exit 0
//   invalid file        "FILE: line N: reason" on standard error, exit 1
//   cannot be opened    "FILE: the system's reason" on standard error, exit 2 (so does a bad
//                       command line)

#include <cstdint>
#include <cstdio>
#include <string>

#include "firmware/hex_file.h"

namespace {

constexpr int kExitValid = 0;
constexpr int kExitInvalid = 1;
constexpr int kExitCannotOpen = 2;

constexpr char kUsage[] = "usage: zelvor-hexinfo FILE\n";

enum class Mode { Info, Help };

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
    if (arguments.mode == Mode::Info && arguments.file.empty()) {
        std::fputs(kUsage, stderr);
        return false;
    }
    return true;
}

// Opens and validates the file as the updater's start does, reads its records as the program
// phase does, and builds the image as verification does.
int RunInfo(const std::string& path) {
    CHexFile file;
    if (!file.OpenPath(path)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), file.FaultText().c_str());
        return file.OpenError() == HexOpenError::Invalid ? kExitInvalid : kExitCannotOpen;
    }
    file.Restart();
    std::uint8_t record[CHexFile::kLineBufferSize / 2];
    while (file.NextRecord(record, CHexFile::kProgramReadLimit) != 0) {
    }
    const std::int32_t records = file.RecordsRead();
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint16_t crc = 0;
    file.ImageChecksum(start, length, crc);
    std::printf("lines %d records %d start 0x%08X length 0x%08X crc 0x%04X\n", file.LineTotal(),
                records, start, length, crc);
    return kExitValid;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    if (!ParseArguments(argc, argv, arguments)) {
        return kExitCannotOpen;
    }
    switch (arguments.mode) {
        case Mode::Help:
            std::fputs(kUsage, stdout);
            return kExitValid;
        case Mode::Info:
            break;
    }
    return RunInfo(arguments.file);
}
