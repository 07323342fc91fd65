#pragma once
// When the window acts in a soak run: only in turns, at chosen moments of the virtual clock,
// while the worker waits. The worker's notifications are held for the window's next turn, which
// comes a chosen delay after the notification was posted; the worker's first sleep that reaches
// that moment stops there until the window has acted on them. The window's own sleeps move
// nothing. So how far the worker has come when the window acts is set by the run's seed, never
// by how the two threads happen to be scheduled, and a seed replays the same run.
//
// The window's latency then costs no real time and exactly the chosen virtual time, and the
// worker goes on reading (and dropping) stale answers up to the turn's moment, as it would while
// a real window is slow.
//
// Threads: the worker calls SleepMs, Post and RequestTurn (the fault plan, under the device's
// lock); the window calls TakeTurn, EndTurn and Open. NowMs from either.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/headless/notify_queue.h"
#include "link/link_platform.h"
#include "sim/virtual_clock.h"

class CWindowTurns final : public IClock, public INotifyTarget {
public:
    // Construct on the window's thread. nextDelay gives, on the worker's thread, how long after
    // each notification the window takes it. The first turn comes at once: the worker's first
    // sleep waits for the window to end it (once the start sequence has queued its request).
    CWindowTurns(VirtualClock& clock, std::function<std::uint32_t()> nextDelay);

    // Where a turn that falls due is announced (the window loop's queue): a notification with
    // message 0, which the loop ignores, wakes it.
    void SetWake(INotifyTarget* wake);

    std::uint32_t NowMs() override;
    // The worker's sleeps move the clock and stop at a turn's moment until the window ends the
    // turn; the window's sleeps move nothing.
    void SleepMs(std::uint32_t milliseconds) override;

    // Worker: holds the notification for the window's next turn.
    void Post(const LinkEvent& event) override;
    // Worker: the window takes a turn at the current moment, with an action to do in it.
    void RequestTurn();

    struct Turn {
        std::uint32_t atMs = 0;
        std::vector<LinkEvent> notes;  // in the order posted
        bool action = false;           // RequestTurn asked for it
    };
    // Window: true when a turn is due (the worker waits at its moment); the window acts, then
    // calls EndTurn.
    bool TakeTurn(Turn& turn);
    void EndTurn();
    // Window: no more turns, the worker runs free from now on and notifications are dropped
    // (the window has closed, or the run was given up).
    void Open();

    // The delays drawn for the notifications so far; read once the worker has stopped.
    const std::vector<std::uint32_t>& Delays() const { return m_delays; }

private:
    void ScheduleLocked(std::uint32_t moment);

    VirtualClock& m_clock;
    const std::thread::id m_window;
    std::function<std::uint32_t()> m_nextDelay;
    INotifyTarget* m_wake = nullptr;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_scheduled = false;  // a turn is to come at m_moment
    std::uint32_t m_moment = 0;
    bool m_due = false;    // the worker waits at the moment
    bool m_taken = false;  // the window is in the turn
    bool m_open = false;
    std::vector<LinkEvent> m_held;
    bool m_action = false;
    std::vector<std::uint32_t> m_delays;
};
