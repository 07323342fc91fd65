#include "app/cli/board_loop.h"

#include <algorithm>

#include "app/cli/board_tracker.h"
#include "app/cli/cli_run_settings.h"
#include "app/cli/console_dialog.h"
#include "app/cli/interrupt.h"
#include "app/cli/tally.h"
#include "firmware/executable_directory.h"
#include "firmware/hex_file.h"
#include "hid/board_choice.h"
#include "link/boot_settings.h"

namespace {

// A board seen attached is opened within moments; one that went before it was opened is
// not waited for, so that the boards that come meanwhile are not kept waiting.
constexpr std::uint32_t kSeenBoardWaitMs = 2000;

// What one board's run is for: which board, and how long it may wait for it. seen holds the
// board a look found attached and new (the run is for exactly that board); empty path otherwise.
struct RunTarget {
    BoardChoice board;
    std::uint32_t waitMs = RunSettings::kWaitForever;
    BootloaderInfo seen;
};

// One board's run, told to report up to its end (before the teardown, which waits for the
// worker). Says which signal, if any, asks the loop to stop, and which board it opened (an
// empty path when it opened none). loopBoard: the board's number in a loop (0 outside one); a
// loop's second board or later, whose not coming ends the loop without an error.
RunEnd RunOne(const CliOptions& options, const RunTarget& target, IRunReport& report,
              const CHidContext& devices, const FirmwareSnapshotPtr& firmware,
              const std::string& runLogFolder, IClock& clock, int loopBoard, int& stopSignal,
              BootloaderInfo& opened) {
    RunSettings settings = SettingsFor(options, devices, target.board, firmware, runLogFolder);
    settings.waitForDevice = options.wait || options.loop;
    settings.waitMs = target.waitMs;
    settings.loopBoard = loopBoard;
    CConsoleDialog dialog(report, std::move(settings), clock);
    dialog.SetNoBoardEndsLoop(loopBoard > 1);
    dialog.Run();
    stopSignal = dialog.StoppedBySignal() != 0 ? dialog.StoppedBySignal() : dialog.DeferredStop();
    opened = dialog.Sequence().Board();
    RunEnd end = dialog.End();  // not const: it moves out
    // A loop's wait for a board that never came (it ran out, or a stop ended it) judged no
    // board: the tally alone ends the loop.
    const bool noBoard =
        loopBoard > 0 && dialog.Sequence().Board().path.empty() &&
        (end.stoppedBySignal || end.outcome.kind == CUpdateSequence::Outcome::DeviceFailed);
    if (!noBoard) report.RunEnded(end);
    return end;
}  // the worker stops, then the device and the file close

bool IsAttached(const CHidContext& devices, const CliOptions& options,
                const BootloaderInfo& board) {
    const std::vector<BootloaderInfo> listed = devices.List(options.vendorId, options.productId);
    return std::any_of(listed.begin(), listed.end(),
                       [&](const BootloaderInfo& info) { return IsSameBoard(info, board); });
}

// After a verdict: looks every 250 ms until a new board is attached (the next run is for
// exactly that board), or no served board is (the next run waits for a board as the first
// did, for what is left of waitMs). False when a stop signal came first, or when waitMs
// (kWaitForever: no limit) passed with neither; else target is the next run's. Listing sends
// nothing, so a board that stays is not disturbed.
bool WaitForNextBoard(const CHidContext& devices, CBoardTracker& tracker, const CliOptions& options,
                      std::uint32_t waitMs, IClock& clock, RunTarget& target) {
    const BoardChoice& choice = options.board;
    const std::uint32_t startMs = clock.NowMs();
    for (;;) {
        tracker.Look(devices.List(options.vendorId, options.productId));
        if (const std::vector<BootloaderInfo> boards = tracker.NewBoards(); !boards.empty()) {
            // Even while the board before is still attached: opened by its path, so that the
            // run cannot take the old one instead.
            target = {BoardChoice::ByPath(boards.front().path), kSeenBoardWaitMs, boards.front()};
            return true;
        }
        const std::uint32_t waitedMs = clock.NowMs() - startMs;
        if (waitMs != RunSettings::kWaitForever && waitedMs >= waitMs) {
            return false;
        }
        if (!tracker.ServedAttached()) {
            // Nothing served is attached: whatever the run opens from now on is new.
            target = {choice, waitMs == RunSettings::kWaitForever ? waitMs : waitMs - waitedMs, {}};
            return true;
        }
        if (SleepLookPeriod(clock) != 0) return false;
    }
}

}  // namespace

int RunBoards(const CliOptions& options, IRunReport& report, CBackendSession& backend,
              const std::string& runLogFolder, IClock& clock) {
    const CHidContext devices = backend.Devices();
    const std::uint32_t waitMs = options.waitSeconds * 1000;
    RunTarget target{options.board, waitMs, {}};
    BootloaderInfo opened;
    if (!options.loop) {
        report.RunStarted(1, false);
        int stopSignal = 0;
        const RunEnd end = RunOne(options, target, report, devices, nullptr, runLogFolder, clock, 0,
                                  stopSignal, opened);
        backend.OnRunEnded();
        return end.exitCode;
    }
    int updated = 0;
    int failed = 0;
    int lastFailure = kExitSuccess;
    bool fileFailed = false;
    int lastRunExit = kExitSuccess;
    // The file is loaded and checked once for the whole loop: every board gets it as it was
    // now, whatever happens to it on disk between boards. A file that cannot be loaded is left
    // to the first run, which reports it as a single run would.
    const FirmwareSnapshotPtr firmware = LoadFirmwareOnce(options);
    CBoardTracker tracker(options.board);
    for (int board = 1;; ++board) {
        report.RunStarted(board, true);
        int stopSignal = 0;
        const RunEnd end = RunOne(options, target, report, devices, firmware, runLogFolder, clock,
                                  board, stopSignal, opened);
        lastRunExit = end.exitCode;
        backend.OnRunEnded();
        if (end.stoppedBySignal) {
            break;  // stopped before erasing: this board was not changed and does not count
        }
        if (end.outcome.kind == CUpdateSequence::Outcome::DeviceFailed &&
            !target.seen.path.empty()) {
            // The board a look found could not be opened. Gone already: it never came, and
            // does not count. Still attached (no permission, taken by another updater
            // meanwhile): it failed, and is not tried again while it stays.
            tracker.Served(target.seen);
            if (IsAttached(devices, options, target.seen)) {
                ++failed;
                lastFailure = end.exitCode;
            } else {
                --board;
            }
        } else if (end.outcome.kind == CUpdateSequence::Outcome::DeviceFailed) {
            break;  // only a bounded wait ends this way: no further board came in time
        } else if (end.outcome.kind == CUpdateSequence::Outcome::FileFailed) {
            fileFailed = true;  // no board can be updated with this file
            break;
        } else {
            if (end.exitCode == kExitSuccess) {
                ++updated;
            } else {
                ++failed;
                lastFailure = end.exitCode;
            }
            // Never again while it stays attached, whatever its verdict.
            tracker.Served(opened);
        }
        if (stopSignal != 0 ||
            !WaitForNextBoard(devices, tracker, options, waitMs, clock, target)) {
            break;
        }
    }
    int exitCode = kExitSuccess;
    if (fileFailed) {
        exitCode = kExitFile;
    } else if (failed > 0) {
        exitCode = lastFailure;
    } else if (updated == 0) {
        exitCode = lastRunExit;  // no board at all: why the one run ended (wait ran out, stopped)
    }
    return EndWithTally(report, runLogFolder, "Loop", updated, failed, exitCode);
}
