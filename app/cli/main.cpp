// zelvor-updater-cli: the updater for terminals, scripts and production lines. It runs the
// same update as the desktop app with the same compiled-in settings (the bootloader's USB
// identity unless --id names another, every attempt count and time-out), on the firmware file
// named on the command line
// or the one beside the program. The exit code says how it ended (app/exit_codes.h);
// cli_options.h has the command line, board_loop.h the runs, all_boards.h --all,
// all_boards_loop.h --loop --all, json_report.h
// the --json form.

#include <cstdio>
#include <memory>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "app/backend_start.h"
#include "app/cli/all_boards.h"
#include "app/cli/all_boards_loop.h"
#include "app/cli/board_list.h"
#include "app/cli/board_loop.h"
#include "app/cli/cli_options.h"
#include "app/cli/interrupt.h"
#include "app/cli/json_report.h"
#include "app/cli/text_report.h"
#include "app/exit_codes.h"
#include "app/program_arguments.h"
#include "app/program_output.h"
#include "app/run_log.h"
#include "app/utf8_console.h"
#include "firmware/executable_directory.h"
#include "firmware/hex_file.h"
#include "link/boot_settings.h"

namespace {

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    // Before the stop signals' handler, so that on Windows the C runtime's handler, registered
    // after it, is asked first about Ctrl-C (utf8_console.h).
    const CUtf8Console console;
    // First of all otherwise: a stop signal that comes while anything below runs is then held
    // until the run takes it (the "Stopped" line, the run log), rather than ending the tool
    // unheard.
    InstallInterruptHandler();
    CProgramArguments arguments(argc, argv);
    CliOptions options;
    std::string error;
    if (!ParseCliOptions(arguments.Count(), arguments.Values(), options, error)) {
        // Never guess what an argument meant: the file written must be the file named.
        std::fprintf(stderr, "zelvor-updater-cli: %s\n%s", error.c_str(), CliUsage().c_str());
        // A script reading JSON Lines gets its one line too.
        if (AsksForJson(arguments.Count(), arguments.Values())) {
            WriteAll(stdout, CJsonReport::UsageErrorLine(error, kExitUsage));
        }
        return kExitUsage;
    }
    if (options.help) {
        return WriteAll(stdout, CliUsage()) ? kExitSuccess : kExitNoVerdict;
    }
    if (options.version) {
        return WriteAll(stdout, VersionLine("zelvor-updater-cli")) ? kExitSuccess : kExitNoVerdict;
    }
    BoardFeed feed = BoardFeed::AllAtOnce;
    if (options.loop)
        feed = options.all ? BoardFeed::SocketsOnTheirOwn : BoardFeed::OneAfterAnother;
    const auto backend = StartBackend(feed);
    if (!backend) {
        return kExitUsage;
    }
    if (options.list) {
        return ListBoards(backend->Devices(), options.vendorId, options.productId, options.json,
                          stdout, stderr);
    }
    std::unique_ptr<IRunReport> report;
    if (options.json) {
        report = std::make_unique<CJsonReport>(stdout, stderr);
    } else {
        report = std::make_unique<CTextReport>(stdout, stderr, IsTerminal(stderr));
    }
    if (options.all && options.loop) {
        return RunAllBoardsLoop(options, *report, *backend, RunLogFolder());
    }
    if (options.all) {
        return RunAllBoards(options, *report, *backend, RunLogFolder());
    }
    return RunBoards(options, *report, *backend, RunLogFolder());
}
