// zelvor-updater-cli: the updater for terminals, scripts and production lines. It runs the
// same update as the desktop app with the same compiled-in settings: the firmware file beside
// the program, the bootloader's USB identity, every attempt count and time-out. The exit code
// says how it ended (console_dialog.h).

#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "app/backend_start.h"
#include "app/cli/console_dialog.h"
#include "app/cli/interrupt.h"
#include "firmware/executable_directory.h"
#include "firmware/hex_file.h"

namespace {

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

void PrintUsage(std::FILE* stream) {
    std::fprintf(stream,
                 "usage: zelvor-updater-cli\n"
                 "Writes %s, found beside this program, into the bootloader attached by USB.\n"
                 "It takes no options. Exit code 0 means the update succeeded.\n",
                 FirmwareFileName().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        // Never guess what an argument meant: a file name here would not be the file written.
        const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
        PrintUsage(help ? stdout : stderr);
        return help ? kExitSuccess : kExitUsage;
    }
    InstallInterruptHandler();
    const auto backend = StartBackend();
    if (!backend) {
        return kExitUsage;
    }
    int exitCode = kExitUnexpected;
    {
        CConsoleDialog dialog(stdout, stderr, IsTerminal(stderr));
        dialog.SetFirmwareDirectory(ExecutableDirectory());
        dialog.Run();
        exitCode = dialog.ExitCode();
    }  // the worker stops, then the device and the file close
    return exitCode;
}
