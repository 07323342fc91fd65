/*
 * Makes two threads take strict turns on a virtual clock. Post and RequestTurn set the moment of
 * the next turn, SleepMs brings the worker to it and blocks there, and TakeTurn and EndTurn let
 * the window act and release it. One mutex guards the turn's state; Open ends the scheme for good.
 */
#include "tests/soak/window_turns.h"

#include <utility>

CWindowTurns::CWindowTurns(VirtualClock& clock, std::function<std::uint32_t()> nextDelay)
    : m_clock(clock), m_window(std::this_thread::get_id()), m_nextDelay(std::move(nextDelay)) {
    m_scheduled = true;
    m_moment = clock.NowMs();
}

void CWindowTurns::SetWake(INotifyTarget* wake) {
    const std::lock_guard lock(m_mutex);
    m_wake = wake;
}

std::uint32_t CWindowTurns::NowMs() {
    return m_clock.NowMs();
}

void CWindowTurns::SleepMs(std::uint32_t milliseconds) {
    if (std::this_thread::get_id() == m_window) {
        std::this_thread::yield();
        return;
    }
    {
        std::unique_lock lock(m_mutex);
        std::uint32_t remaining = milliseconds;
        while (!m_open && m_scheduled) {
            // The signed difference survives the clock's wrap: a moment of 5 seen from 0xFFFFFFFB
            // is 10 ms ahead. A moment already past gives a step of 0.
            const auto untilTurn = static_cast<std::int32_t>(m_moment - m_clock.NowMs());
            const std::uint32_t step = untilTurn > 0 ? static_cast<std::uint32_t>(untilTurn) : 0;
            if (step > remaining) {
                break;
            }
            m_clock.Advance(step);
            remaining -= step;
            m_due = true;
            if (m_wake != nullptr) {
                m_wake->Post(LinkEvent{});  // nothing to act on: a wake-up
            }
            // Waiting releases the mutex, which TakeTurn and EndTurn need; EndTurn also clears
            // m_scheduled, which ends the loop.
            m_changed.wait(lock, [this] { return !m_due || m_open; });
        }
        m_clock.Advance(remaining);
    }
    std::this_thread::yield();
}

// The caller holds m_mutex. The earliest moment wins: with a turn due at 1350, a request for 1200
// moves it and one for 1500 does not, so later notes go along with the earlier turn.
void CWindowTurns::ScheduleLocked(std::uint32_t moment) {
    if (!m_scheduled || static_cast<std::int32_t>(moment - m_moment) < 0) {
        m_moment = moment;
    }
    m_scheduled = true;
}

void CWindowTurns::Post(const LinkEvent& event) {
    const std::lock_guard lock(m_mutex);
    if (m_open) {
        return;
    }
    m_held.push_back(event);
    const std::uint32_t delay = m_nextDelay ? m_nextDelay() : 0;
    m_delays.push_back(delay);
    ScheduleLocked(m_clock.NowMs() + delay);
}

void CWindowTurns::RequestTurn() {
    const std::lock_guard lock(m_mutex);
    if (m_open) {
        return;
    }
    m_action = true;
    ScheduleLocked(m_clock.NowMs());
}

bool CWindowTurns::TakeTurn(Turn& turn) {
    const std::lock_guard lock(m_mutex);
    if (!m_due || m_taken || m_open) {
        return false;
    }
    m_taken = true;
    turn.atMs = m_clock.NowMs();
    turn.notes = std::move(m_held);
    // A moved-from vector has no specified content, so it is emptied before new notes are held.
    m_held.clear();
    turn.action = std::exchange(m_action, false);
    return true;
}

void CWindowTurns::EndTurn() {
    {
        const std::lock_guard lock(m_mutex);
        if (!m_taken) {
            return;
        }
        m_taken = false;
        m_due = false;
        m_scheduled = false;
    }
    m_changed.notify_all();
}

void CWindowTurns::Open() {
    {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_due = false;
        m_taken = false;
        m_held.clear();
    }
    m_changed.notify_all();
}
