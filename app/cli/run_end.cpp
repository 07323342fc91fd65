/*
 * Sums up a sequence's result for the report, also while the run has no verdict yet.
 */
#include "app/cli/run_end.h"

#include "app/cli/console_dialog.h"
#include "app/exit_codes.h"

RunEnd RunEndOf(const CUpdateSequence& sequence, int stoppedBySignal, std::uint32_t durationMs) {
    RunEnd end;
    end.outcome = sequence.Result();
    const bool noVerdict = end.outcome.kind == CUpdateSequence::Outcome::None;
    if (noVerdict) end.outcome.step = sequence.CurrentStep();
    // A verdict outranks a signal; without one, SIGINT (2) gives exit code 128 + 2 = 130.
    end.stoppedBySignal = stoppedBySignal != 0 && noVerdict;
    end.exitCode =
        end.stoppedBySignal ? kExitSignalBase + stoppedBySignal : ExitCodeFor(end.outcome.kind);
    end.text = end.stoppedBySignal ? CConsoleDialog::kTextStopped : end.outcome.text;
    end.durationMs = durationMs;
    return end;
}
