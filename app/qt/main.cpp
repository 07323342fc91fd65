// zelvor-updater [--device PATH] [FILE]: the desktop app. With FILE, that file is the
// firmware; without one, the file beside the program, and without that one the file that the
// person picks in a file dialog. With --device, exactly the bootloader at PATH (as
// zelvor-updater-cli --list shows it) is updated. --help, --version and wrong usage are
// answered without a display. The exit code follows the terminal tool's (app/exit_codes.h): 0
// only for "Update Success".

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
           "\nbeside this program, else the file picked in a file dialog). A .hex file dropped\n"
           "onto the window before EXEC UPDATE replaces it. --device PATH: update exactly the\n"
           "bootloader at PATH (as zelvor-updater-cli --list shows it); without it, the first\n"
           "free bootloader. Qt's own options (-platform, -style, ...) are accepted.\n"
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

// Qt's own command-line options (QGuiApplication's and QApplication's), which the application
// object takes out of argv; they are skipped here so that the rest can be checked before a
// display is needed.
struct QtOption {
    const char* name;
    bool takesValue;
};
constexpr QtOption kQtOptions[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"qwindowicon", true},
    {"qwindowtitle", true},
    {"session", true},
    {"display", true},
    {"name", true},
    {"style", true},
    {"stylesheet", true},
    {"geometry", true},
    {"title", true},
    {"icon", true},
    {"visual", true},
    {"reverse", false},
    {"widgetcount", false},
    {"nograb", false},
    {"dograb", false},
    {"sync", false},
    {"testability", false},
    {"ncols", true},
    {"cmap", false},
};

// The arguments of argument that Qt takes as its own option (-platform offscreen, --style=X):
// 0 when it is none of them.
int QtOptionArguments(const char* argument) {
    if (argument[0] != '-') return 0;
    const char* name = argument + (argument[1] == '-' ? 2 : 1);
    const char* equals = std::strchr(name, '=');
    const std::size_t length =
        equals != nullptr ? static_cast<std::size_t>(equals - name) : std::strlen(name);
    for (const QtOption& option : kQtOptions) {
        if (std::strlen(option.name) == length && std::strncmp(name, option.name, length) == 0) {
            return option.takesValue && equals == nullptr ? 2 : 1;
        }
    }
    return 0;
}

// --device PATH and at most one FILE, past Qt's own options. False on anything else.
bool Arguments(int argc, char** argv, std::string& path, std::string& device, std::string& error) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (const int taken = optionsEnded ? 0 : QtOptionArguments(argument); taken > 0) {
            i += taken - 1;
        } else if (!optionsEnded && std::strcmp(argument, "--") == 0) {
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
    // Checked before the application object, which needs a display: wrong usage is exit 64
    // wherever the app is started.
    std::string path;
    std::string device;
    std::string error;
    if (!Arguments(argc, argv, path, device, error)) {
        std::fprintf(stderr, "zelvor-updater: %s\n%s", error.c_str(), Usage().c_str());
        return kExitUsage;
    }
    // The backend outlives the application object and with it the dialog.
    const auto backend = StartBackend();
    if (!backend) {
        return kExitUsage;
    }
    COrvalenApp app(argc, argv, backend->Devices());
    app.SetFirmwarePath(path);
    if (!device.empty()) app.SetBoard(BoardChoice::ByPath(device));
    app.InitInstance();
    return app.ExitCode();
}
