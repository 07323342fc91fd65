#pragma once
// What one board's run tells, and what it needs of whoever drives it: the two seams between
// the portable run (CUpdateSequence) and a shell. The run speaks types; each shell maps them
// to its own window, buttons, box, text or JSON. Both are called on the driving thread only
// (the window's thread, or the runner's), by the run.
//
// They are two interfaces because they are two parties: the observer is what a board's events
// mean to a person or a report, one per run; the host is the loop that dispatches the
// worker's notifications and the ticks, which one runner provides for many runs at once.

#include <cstdint>
#include <string>

#include "app/run_outcome.h"
#include "firmware/firmware_snapshot.h"
#include "hid/bootloader_info.h"
#include "link/link_platform.h"

// The run's phases that a shell acts on, in the order a run goes through them. A run may end
// in any of them (OnOutcome); the dialogs' buttons follow them exactly:
//   Starting          loading the file, opening the board, connecting (and an update-if-
//                     different's first check): no go yet          EXEC UPDATE off, CANCEL on
//   WaitingForDevice  no board yet; looked for on every tick       EXEC UPDATE off, CANCEL on
//   ReadyForGo        erasing may start: the dialogs wait for EXEC UPDATE, the terminal tool
//                     presses it itself                            EXEC UPDATE on,  CANCEL on
//   Updating          from the go to the verdict: the window may not be closed (the board
//                     would be left without firmware)              EXEC UPDATE off, CANCEL off
enum class BoardState { Starting, WaitingForDevice, ReadyForGo, Updating };

class IBoardObserver {
public:
    // One line of the run's log, in order.
    virtual void OnLogLine(const std::string& text) = 0;
    // The bar's range 0..upper and position, both scaled into 16 bits
    // (CUpdateSequence::ScaleProgress); from the go on, on every tick.
    virtual void OnProgress(int upper, int position) = 0;
    virtual void OnState(BoardState state) = 0;
    // Once per run, the last event: how it ended, and the text of the box that ends it (the
    // fixed text, and for a failure the reason and the run log's path below it). A window
    // shows its box (an error box when outcome.IsError()) and closes, after which no event
    // comes; a modal box may go on dispatching ticks and notifications meanwhile: the ended
    // run ignores them.
    virtual void OnOutcome(const RunOutcome& outcome, const std::string& boxText) = 0;

    // For front ends that report these in a form of their own (the terminal tool's JSON):
    // the bootloader's version when it answers (after its log line), the firmware loaded
    // (after its log lines), the board opened (after its line), the last program request
    // answered (every one of the file's lineTotal lines sent) and, once per run, a run log
    // that cannot be written (text: which file, and why).
    virtual void OnVersion(int /*major*/, int /*minor*/) {}
    virtual void OnFirmwareLoaded(const FirmwareSnapshot& /*firmware*/) {}
    virtual void OnBoardOpened(const BootloaderInfo& /*board*/) {}
    virtual void OnProgramCompleted(std::int32_t /*lineTotal*/) {}
    virtual void OnRunLogFailed(const std::string& /*text*/) {}

protected:
    ~IBoardObserver() = default;
};

class IBoardHost {
public:
    // Where the run's worker posts its notifications; each must come back to the run's
    // OnLinkEvent on the driving thread. Asked for each time the worker starts.
    virtual INotifyTarget& NotificationTarget() = 0;
    // From now on, call the run's OnTick every periodMs (replacing any earlier period). Ticks
    // that were missed may collapse into one.
    virtual void RequestTicks(unsigned periodMs) = 0;

protected:
    ~IBoardHost() = default;
};
