#include "app/cli/board_loop.h"

#include "app/cli/console_dialog.h"
#include "app/cli/interrupt.h"
#include "app/run_log.h"
#include "firmware/executable_directory.h"
#include "firmware/hex_file.h"
#include "hid/board_choice.h"
#include "link/boot_settings.h"

namespace {

constexpr char kProgramName[] = "zelvor-updater-cli";
constexpr std::uint32_t kLookPeriodMs = 250;
constexpr std::uint32_t kSignalCheckMs = 10;  // how soon a signal is seen while waiting

// One board's run, told to report up to its end (before the teardown, which waits for the
// worker). Says which signal, if any, asks the loop to stop.
RunEnd RunOne(const CliOptions& options, IRunReport& report, const CHidContext& devices,
              const FirmwareSnapshotPtr& firmware, const std::string& runLogFolder, IClock& clock,
              int loopBoard, int& stopSignal) {
    RunSettings settings;
    settings.devices = devices;
    settings.board = options.board;
    settings.plan = options.plan;
    if (options.firmwarePath.empty()) {
        settings.firmwareDirectory = ExecutableDirectory();
    } else {
        settings.firmwarePath = options.firmwarePath;
    }
    settings.firmware = firmware;
    settings.waitForDevice = options.wait || options.loop;
    settings.waitMs = options.waitSeconds * 1000;
    settings.runLogFolder = runLogFolder;
    settings.program = kProgramName;
    settings.loopBoard = loopBoard;
    CConsoleDialog dialog(report, std::move(settings), clock);
    dialog.Run();
    stopSignal = dialog.StoppedBySignal() != 0 ? dialog.StoppedBySignal() : dialog.DeferredStop();
    RunEnd end = dialog.End();  // not const: it moves out
    // A loop's wait for a board that never came (it ran out, or a stop ended it) judged no
    // board: the tally alone ends the loop.
    const bool noBoard =
        loopBoard > 0 && dialog.Sequence().Board().path.empty() &&
        (end.stoppedBySignal || end.outcome.kind == CUpdateSequence::Outcome::DeviceFailed);
    if (!noBoard) report.RunEnded(end);
    return end;
}  // the worker stops, then the device and the file close

// Waits until no bootloader that the choice takes is attached; false when a stop signal came
// first. Listing opens nothing, so a board that stays is not disturbed.
bool WaitUntilGone(const CHidContext& devices, const BoardChoice& choice, IClock& clock) {
    for (;;) {
        if (ChosenBoards(devices.List(kBootVendorId, kBootProductId), choice).empty()) {
            return true;
        }
        for (std::uint32_t slept = 0; slept < kLookPeriodMs; slept += kSignalCheckMs) {
            if (TakeInterrupt() != 0) {
                return false;
            }
            clock.SleepMs(kSignalCheckMs);
        }
    }
}

}  // namespace

int RunBoards(const CliOptions& options, IRunReport& report, CBackendSession& backend,
              const std::string& runLogFolder, IClock& clock) {
    const CHidContext devices = backend.Devices();
    if (!options.loop) {
        report.RunStarted(1, false);
        int stopSignal = 0;
        const RunEnd end =
            RunOne(options, report, devices, nullptr, runLogFolder, clock, 0, stopSignal);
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
    FirmwareSnapshotPtr firmware;
    {
        CHexFile file;
        file.SetDirectory(ExecutableDirectory());
        const bool loaded =
            options.firmwarePath.empty() ? file.Open() : file.OpenPath(options.firmwarePath);
        if (loaded) firmware = file.Snapshot();
    }
    for (int board = 1;; ++board) {
        report.RunStarted(board, true);
        int stopSignal = 0;
        const RunEnd end =
            RunOne(options, report, devices, firmware, runLogFolder, clock, board, stopSignal);
        lastRunExit = end.exitCode;
        backend.OnRunEnded();
        if (end.stoppedBySignal) {
            break;  // stopped before erasing: this board was not changed and does not count
        }
        if (end.outcome.kind == CUpdateSequence::Outcome::DeviceFailed) {
            break;  // only a bounded wait ends this way: no further board came in time
        }
        if (end.outcome.kind == CUpdateSequence::Outcome::FileFailed) {
            fileFailed = true;  // no board can be updated with this file
            break;
        }
        if (end.exitCode == kExitSuccess) {
            ++updated;
        } else {
            ++failed;
            lastFailure = end.exitCode;
        }
        if (stopSignal != 0 || !WaitUntilGone(devices, options.board, clock)) {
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
    report.Tally(updated, failed, exitCode);
    // The run log keeps the tally too, after the last board's lines.
    CRunLog runLog;
    runLog.Open(runLogFolder, kProgramName);
    runLog.Write("Loop: boards updated: " + std::to_string(updated) + ", failed: " +
                 std::to_string(failed) + " (exit code " + std::to_string(exitCode) + ")");
    if (runLog.Failed()) report.RunLogFailed(runLog.FailureText());
    return exitCode;
}
