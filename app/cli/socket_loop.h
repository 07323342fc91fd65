#pragma once
// The decisions of --loop --all: every socket on its own. A board that appears on any socket is
// started at once, whatever the others are doing; once its verdict is in, its socket waits for
// it to leave, and the next board there is started when it appears. A board is never started
// twice while it stays attached (board_tracker.h). A stop stops new boards from starting; the
// boards running go on to their verdicts (what a stop does to a board's own run is its
// runner's affair). With a bounded wait the loop is done once no board has been running or
// appeared for that long; without one, only a stop ends it.
//
// A value with an injected clock, listing and "start a board run" seam, and no threads of its
// own: the terminal tool drives it from its runner's turns, a test from a virtual clock. Its
// owner tells it each verdict. Threads: the caller's only.

#include <cstdint>
#include <vector>

#include "app/cli/board_tracker.h"
#include "hid/hid_context.h"
#include "link/link_platform.h"

// Starts a run on board, numbered number (from 1, in the order started); its verdict is told
// back with CSocketLoop::Ended.
class IBoardStarter {
public:
    virtual void StartBoard(int number, const BootloaderInfo& board) = 0;

protected:
    ~IBoardStarter() = default;
};

// How a board's run counts in the tally.
enum class LoopVerdict {
    Updated,
    Failed,
    // Not counted: stopped before erasing (the board was not changed), or gone before it
    // could be opened (it never came).
    NotCounted,
};

class CSocketLoop {
public:
    static constexpr std::uint32_t kWaitForever = 0;

    // Lists boards of vendorId:productId on devices; waitMs: how long the loop stays with no
    // board running or appearing (kWaitForever: until a stop).
    CSocketLoop(IClock& clock, IBoardStarter& starter, CHidContext devices, int vendorId,
                int productId, std::uint32_t waitMs);

    // Looks at the attached boards when a look is due (at once, then every look period) and
    // starts each new free one, unless stopping.
    void Turn();
    // The run on board number has its verdict; exitCode: its exit code (Failed: the tally's
    // exit code when it is the last failure).
    void Ended(int number, LoopVerdict verdict, int exitCode);
    // A stop signal (its number): no new board starts from now on.
    void Stop(int signal);

    bool Stopping() const { return m_stopSignal != 0; }
    int Running() const { return static_cast<int>(m_running.size()); }
    // True once nothing more will happen: no board is running, and a stop came or the wait ran
    // out.
    bool Done();

    int Updated() const { return m_updated; }
    int Failed() const { return m_failed; }
    // 0 when every board counted was updated; else the exit code of the last board that
    // failed; with no board counted at all, 128 + the signal when a stop ended the loop, else 3.
    int ExitCode() const;

private:
    IClock& m_clock;
    IBoardStarter& m_starter;
    CHidContext m_devices;
    int m_vendorId;
    int m_productId;
    std::uint32_t m_waitMs;
    CBoardTracker m_tracker;
    std::vector<int> m_running;  // the boards started and without verdict
    int m_nextNumber = 1;
    bool m_looked = false;
    std::uint32_t m_lastLookMs = 0;
    std::uint32_t m_lastActivityMs;  // when a board last appeared or had its verdict
    int m_stopSignal = 0;
    int m_updated = 0;
    int m_failed = 0;
    int m_lastFailure = 0;
};
