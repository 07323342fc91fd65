// zelvor-updater [--device PATH] [FILE]: the desktop app. With FILE, that file is the
// firmware; without one, the file beside the program. With --device, exactly the bootloader
// at PATH (as zelvor-updater-cli --list shows it) is updated. --help and --version answer
// without a display. The exit code
// follows the terminal tool's (app/exit_codes.h): 0 only for "Update Success".

#include <cstdio>
#include <cstring>
#include <string>

#include "app/backend_start.h"
#include "app/exit_codes.h"
#include "app/program_output.h"
#include "app/qt/orvalen_app.h"
#include "firmware/hex_file.h"

namespace {

std::string Usage() {
    return "usage: zelvor-updater [--device PATH] [FILE]\n"
           "       zelvor-updater --help | --version\n"
           "Opens the updater's window on the firmware file FILE (without one: " +
           FirmwareFileName() +
           "\nbeside this program). --device PATH: update exactly the bootloader at PATH (as\n"
           "zelvor-updater-cli --list shows it); without it, the first free bootloader.\n"
           "Qt's own options (-platform, -style, ...) are accepted.\n"
           "Exit codes as zelvor-updater-cli: 0 Update Success; 1 closed without a verdict;\n"
           "2 Hex file loading failed; 3 Device opened failed; 4 No Response from the device;\n"
           "5 Verification failed; 6 the file held no record to program; 64 wrong usage.\n";
}

enum class Early { None, Help, Version };

// --help and --version come before the application object, which needs a display.
Early EarlyRequest(int argc, char** argv) {
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            return Early::Help;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            return Early::Version;
        }
    }
    return Early::None;
}

// What is left once Qt has taken its own options: --device PATH and at most one FILE. False
// on anything else.
bool Arguments(int argc, char** argv, std::string& path, std::string& device, std::string& error) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (!optionsEnded && std::strcmp(argument, "--") == 0) {
            optionsEnded = true;
        } else if (!optionsEnded && (std::strcmp(argument, "--device") == 0 ||
                                     std::strncmp(argument, "--device=", 9) == 0)) {
            const char* value = argument[8] == '=' ? argument + 9 : i + 1 < argc ? argv[++i] : "";
            if (*value == '\0' || !device.empty()) {
                error = *value == '\0' ? "--device needs a PATH" : "one --device at a time";
                return false;
            }
            device = value;
        } else if (!optionsEnded && argument[0] == '-' && argument[1] != '\0') {
            error = std::string("unknown option ") + argument;
            return false;
        } else if (!path.empty()) {
            error = std::string("one firmware file at a time: ") + argument;
            return false;
        } else {
            path = argument;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    switch (EarlyRequest(argc, argv)) {
        case Early::Help:
            return WriteAll(stdout, Usage()) ? kExitSuccess : kExitNoVerdict;
        case Early::Version:
            return WriteAll(stdout, VersionLine("zelvor-updater")) ? kExitSuccess : kExitNoVerdict;
        case Early::None:
            break;
    }
    // The backend outlives the application object and with it the dialog.
    const auto backend = StartBackend();
    if (!backend) {
        return kExitUsage;
    }
    COrvalenApp app(argc, argv, backend->Devices());
    std::string path;
    std::string device;
    std::string error;
    if (!Arguments(argc, argv, path, device, error)) {
        std::fprintf(stderr, "zelvor-updater: %s\n%s", error.c_str(), Usage().c_str());
        return kExitUsage;
    }
    app.SetFirmwarePath(path);
    if (!device.empty()) app.SetBoard(BoardChoice::ByPath(device));
    app.InitInstance();
    return app.ExitCode();
}
