#pragma once
// Any number of board runs driven from one thread, without a window system: the terminal
// tool's runs and the tests'. Each run is a CUpdateSequence with its own observer and, where a
// front end acts on its own, its own driver. Every run's worker posts into one queue through a
// target of its own that tags the notification with the run; the thread that calls Run plays
// every window's thread: it starts the runs, then hands each notification to its run and each
// due tick to its run until every run has ended. Nothing is shared between runs but the queue
// and the clock, and nothing is process-wide: two runners live side by side.
//
// The clock may be virtual (tests): a virtual clock moves when the links' workers sleep on it;
// when nothing moves it (no worker runs, e.g. after a start failure), Run lets it run at the
// pace of real time, so the first tick still comes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/board_events.h"
#include "app/headless/notify_queue.h"
#include "app/update_sequence.h"

// What a front end does on its own for one run (a person's click, a stop signal), given a turn
// between events on the runner's thread, at least every few milliseconds of real time while the
// run has not ended.
class IRunDriver {
public:
    virtual void OnIdle() = 0;

protected:
    ~IRunDriver() = default;
};

// What a front end does between the runner's rounds on its own account rather than a run's
// (a loop that adds a run for each board that appears), on the runner's thread.
class IRunnerTurn {
public:
    // Called every round, at least every few milliseconds of real time; may Add and Release
    // runs. False once the front end has nothing more to wait for: Serve then returns as soon
    // as no run is live.
    virtual bool OnTurn() = 0;

protected:
    ~IRunnerTurn() = default;
};

class CBoardRunner final {
public:
    // expectedRuns sizes the queue once; more runs may be added all the same.
    explicit CBoardRunner(IClock& clock = SystemClock(), std::size_t expectedRuns = 1);
    // Asks every run's worker to stop, then each run's sequence goes, waiting for its worker
    // while the queue it posts into still exists; then its device and file close.
    ~CBoardRunner();
    CBoardRunner(const CBoardRunner&) = delete;
    CBoardRunner& operator=(const CBoardRunner&) = delete;

    // Adds a run with its settings, not yet started, and returns its number (from 0, in the
    // order added). The observer and the driver (none: nothing acts on its own) must outlive
    // the runner. postsTo, when given, is where the run's worker posts in place of the
    // runner's queue (a test's own channel, which hands the notifications to the run's
    // OnLinkEvent itself). Runner thread only; also from a driver's turn during Run (the run
    // then starts in the next round).
    std::size_t Add(IBoardObserver& observer, RunSettings settings, IRunDriver* driver = nullptr,
                    INotifyTarget* postsTo = nullptr);

    std::size_t Size() const { return m_runs.size(); }
    CUpdateSequence& Sequence(std::size_t run);
    const CUpdateSequence& Sequence(std::size_t run) const;
    // The run's own way into the queue: a notification of kind None posted there wakes Run
    // without acting on the run.
    INotifyTarget& Target(std::size_t run);

    // Ends a run without waiting for its outcome (CANCEL, a stop before the go): its
    // notifications and ticks go unread from now on. A run also ends right after its observer
    // has been told its outcome. Its sequence (and its worker) lives until the runner goes.
    void End(std::size_t run);
    // True once the run has ended (or has been released).
    bool HasEnded(std::size_t run) const;
    // Lets an ended run go rather than with the runner: its worker is asked to stop, and once
    // it has ended its pass (a read waits up to 100 ms) the run goes in the next round, its
    // device and file closing; Release itself does not wait for it. Its notifications still
    // queued are dropped. Its number is never given to another run, and its sequence may not
    // be asked for any more. A loop that runs board after board all day keeps no thread or
    // device of a board that is done.
    void Release(std::size_t run);

    // Starts every run not yet started (its title first, unless it has one; then
    // StartSequence), then dispatches notifications and due ticks and gives the drivers their
    // turns until every run has ended. May be called again after more runs were added.
    void Run();
    // As Run, and turn has its turn every round (before the runs not yet started start): Serve
    // returns once turn has said it is done and no run is live.
    void Serve(IRunnerTurn& turn);

private:
    class CRun;

    void StartPending();
    void ReapReleased();  // the released runs whose workers have ended go
    void Dispatch(const RunEvent& event);
    void TickDueRuns();
    void KeepClockMoving();

    IClock& m_clock;
    std::chrono::steady_clock::time_point m_realMark;
    std::uint32_t m_clockMark = 0;
    std::size_t m_live = 0;  // runs added and not ended
    // Before the runs: they go first, and their workers post into it until they stop.
    CNotifyQueue m_queue;
    std::vector<std::unique_ptr<CRun>> m_runs;
};
