#include "app/cli/all_boards.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "app/cli/board_loop.h"
#include "app/cli/cli_run_settings.h"
#include "app/cli/console_board.h"
#include "app/cli/console_dialog.h"
#include "app/cli/interrupt.h"
#include "app/cli/tally.h"
#include "app/exit_codes.h"
#include "app/headless/board_runner.h"
#include "firmware/executable_directory.h"
#include "firmware/hex_file.h"

namespace {

std::vector<BootloaderInfo> FreeBoards(const CHidContext& devices, const CliOptions& options) {
    std::vector<BootloaderInfo> boards = devices.List(options.vendorId, options.productId);
    // Another updater's board is not ours to write; it is not counted either.
    boards.erase(std::remove_if(boards.begin(), boards.end(),
                                [](const BootloaderInfo& board) { return board.inUse; }),
                 boards.end());
    return boards;
}

// --wait: looks every 250 ms until a free board is attached. False when a stop signal came
// first (signal: which), or when waitMs (kWaitForever: no limit) passed without one.
bool WaitForBoards(const CHidContext& devices, const CliOptions& options, IClock& clock,
                   std::vector<BootloaderInfo>& boards, int& signal) {
    const std::uint32_t waitMs = options.waitSeconds * 1000;
    const std::uint32_t startMs = clock.NowMs();
    for (;;) {
        boards = FreeBoards(devices, options);
        if (!boards.empty()) return true;
        if (waitMs != RunSettings::kWaitForever && clock.NowMs() - startMs >= waitMs) return false;
        if ((signal = SleepLookPeriod(clock)) != 0) return false;
    }
}

RunSettings BoardSettings(const CliOptions& options, const CHidContext& devices,
                          const BootloaderInfo& board, int number,
                          const FirmwareSnapshotPtr& firmware, const std::string& runLogFolder) {
    // Exactly the board listed: never another one that a search by identity might find first.
    RunSettings settings =
        SettingsFor(options, devices, BoardChoice::ByPath(board.path), firmware, runLogFolder);
    // Every board's lines in the one run log, each named by its board, so that the lines of
    // boards that run at once can be told apart.
    settings.program = std::string(kCliProgramName) + "#" + std::to_string(number);
    return settings;
}

}  // namespace

int RunAllBoards(const CliOptions& options, IRunReport& report, CBackendSession& backend,
                 const std::string& runLogFolder, IClock& clock) {
    // What ends the run before any board is taken ends it as the single run does: the file's
    // fault, or no board with its reason line.
    CliOptions single = options;
    single.all = false;
    single.wait = false;
    const CHidContext devices = backend.Devices();
    // Loaded and checked once: every board gets the same firmware, and the same memory.
    const FirmwareSnapshotPtr firmware = LoadFirmwareOnce(options);
    if (!firmware) return RunBoards(single, report, backend, runLogFolder, clock);
    std::vector<BootloaderInfo> infos = FreeBoards(devices, options);
    if (infos.empty() && options.wait) {
        report.Notice(CUpdateSequence::kTextWaitingForDevice);
        if (int signal = 0; !WaitForBoards(devices, options, clock, infos, signal) && signal != 0) {
            report.Notice(CConsoleDialog::kTextStopped);
            return kExitSignalBase + signal;
        }
    }
    if (infos.empty()) return RunBoards(single, report, backend, runLogFolder, clock);

    std::vector<RunEnd> ends;
    {
        CStopSignals stops;
        std::vector<std::unique_ptr<IRunReport>> reports;
        std::vector<std::unique_ptr<CConsoleBoard>> boards;
        // After the boards, which observe its runs: it goes first, stopping every worker.
        CBoardRunner runner(clock, infos.size());
        for (std::size_t i = 0; i < infos.size(); ++i) {
            const int number = static_cast<int>(i) + 1;
            reports.push_back(report.ForBoard(number, infos[i]));
            boards.push_back(std::make_unique<CConsoleBoard>(*reports.back(), stops, clock));
            const std::size_t run = runner.Add(
                *boards.back(),
                BoardSettings(options, devices, infos[i], number, firmware, runLogFolder),
                boards.back().get());
            boards.back()->Attach(runner, run);
        }
        runner.Run();
        for (const auto& board : boards) ends.push_back(board->End());
    }  // every worker stops, then the devices close
    for (std::size_t i = 0; i < infos.size(); ++i) backend.OnRunEnded();

    int updated = 0;
    int failed = 0;
    int exitCode = kExitSuccess;
    for (std::size_t i = 0; i < infos.size(); ++i) {
        report.BoardSummary(static_cast<int>(i) + 1, infos[i], ends[i]);
        if (ends[i].exitCode == kExitSuccess) {
            ++updated;
            continue;
        }
        ++failed;
        if (exitCode == kExitSuccess) exitCode = ends[i].exitCode;
    }
    return EndWithTally(report, runLogFolder, "All", updated, failed, exitCode);
}
