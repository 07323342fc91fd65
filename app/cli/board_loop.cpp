#include "app/cli/board_loop.h"

#include "app/cli/console_dialog.h"
#include "app/cli/interrupt.h"
#include "firmware/executable_directory.h"
#include "hid/hid_channel.h"
#include "link/boot_settings.h"

namespace {

constexpr char kProgramName[] = "zelvor-updater-cli";
constexpr std::uint32_t kLookPeriodMs = 250;
constexpr std::uint32_t kSignalCheckMs = 10;  // how soon a signal is seen while waiting

// One board's run, told to report up to its end (before the teardown, which waits for the
// worker). Says which signal, if any, asks the loop to stop.
RunEnd RunOne(const CliOptions& options, IRunReport& report, const std::string& runLogFolder,
              IClock& clock, int& stopSignal) {
    CConsoleDialog dialog(report, clock);
    if (options.firmwarePath.empty()) {
        dialog.Sequence().SetFirmwareDirectory(ExecutableDirectory());
    } else {
        dialog.Sequence().SetFirmwarePath(options.firmwarePath);
    }
    if (options.wait || options.loop) {
        dialog.Sequence().SetDeviceWait(true, options.waitSeconds * 1000);
    }
    dialog.Sequence().EnableRunLog(runLogFolder, kProgramName);
    dialog.Run();
    stopSignal = dialog.StoppedBySignal() != 0 ? dialog.StoppedBySignal() : dialog.DeferredStop();
    RunEnd end = dialog.End();  // not const: it moves out
    report.RunEnded(end);
    return end;
}  // the worker stops, then the device and the file close

// Waits until no bootloader can be found; false when a stop signal came first.
bool WaitUntilGone(IClock& clock) {
    for (;;) {
        {
            CHidChannel probe;
            if (probe.Find(kBootVendorId, kBootProductId, nullptr) == 0) {
                return true;
            }
        }  // closed again at once: the next run opens it, if it is still there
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
    if (!options.loop) {
        report.RunStarted(1, false);
        int stopSignal = 0;
        const RunEnd end = RunOne(options, report, runLogFolder, clock, stopSignal);
        backend.OnRunEnded();
        return end.exitCode;
    }
    int updated = 0;
    int failed = 0;
    int lastFailure = kExitSuccess;
    bool fileFailed = false;
    int lastRunExit = kExitSuccess;
    for (int board = 1;; ++board) {
        report.RunStarted(board, true);
        int stopSignal = 0;
        const RunEnd end = RunOne(options, report, runLogFolder, clock, stopSignal);
        lastRunExit = end.exitCode;
        backend.OnRunEnded();
        if (end.stoppedBySignal) {
            break;  // stopped before erasing: this board was not changed and does not count
        }
        if (end.outcome == CUpdateSequence::Outcome::DeviceFailed) {
            break;  // only a bounded wait ends this way: no further board came in time
        }
        if (end.outcome == CUpdateSequence::Outcome::FileFailed) {
            fileFailed = true;  // no board can be updated with this file
            break;
        }
        if (end.exitCode == kExitSuccess) {
            ++updated;
        } else {
            ++failed;
            lastFailure = end.exitCode;
        }
        if (stopSignal != 0 || !WaitUntilGone(clock)) {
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
    return exitCode;
}
