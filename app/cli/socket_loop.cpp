/*
 * Keeps a group of boards going at once: each due turn lists the attached devices, hands the list
 * to the tracker and starts a run for each new board. Numbers of runs without a verdict sit in
 * m_running; Ended takes them out and counts the result. Done and ExitCode read that state.
 */
#include "app/cli/socket_loop.h"

#include <algorithm>
#include <utility>

#include "app/cli/interrupt.h"
#include "app/exit_codes.h"

CSocketLoop::CSocketLoop(IClock& clock, IBoardStarter& starter, CHidContext devices, int vendorId,
                         int productId, std::uint32_t waitMs)
    : m_clock(clock),
      m_starter(starter),
      m_devices(std::move(devices)),
      m_vendorId(vendorId),
      m_productId(productId),
      m_waitMs(waitMs),
      m_lastActivityMs(clock.NowMs()) {}

void CSocketLoop::Turn() {
    const std::uint32_t now = m_clock.NowMs();
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    // m_looked lets the first turn through whatever the clock reads.
    if (m_looked && now - m_lastLookMs < kLookPeriodMs) return;
    m_looked = true;
    m_lastLookMs = now;
    // Listing sends nothing: the boards running, and those done and still attached, are not
    // disturbed by a look.
    m_tracker.Look(m_devices.List(m_vendorId, m_productId));
    if (Stopping()) return;
    for (const BootloaderInfo& board : m_tracker.NewBoards()) {
        // Served from its start: never started again while it stays attached, whatever comes.
        m_tracker.Served(board);
        m_lastActivityMs = now;
        const int number = m_nextNumber++;
        // Entered before StartBoard, so that a verdict told from inside that call is found and
        // counted.
        m_running.push_back(number);
        m_starter.StartBoard(number, board);
    }
}

void CSocketLoop::Ended(int number, LoopVerdict verdict, int exitCode) {
    const auto found = std::find(m_running.begin(), m_running.end(), number);
    if (found == m_running.end()) return;  // told twice, or never started: counted once
    m_running.erase(found);
    m_lastActivityMs = m_clock.NowMs();
    switch (verdict) {
        case LoopVerdict::Updated:
            ++m_updated;
            break;
        case LoopVerdict::Failed:
            ++m_failed;
            m_lastFailure = exitCode;
            break;
        case LoopVerdict::NotCounted:
            break;
    }
}

void CSocketLoop::Stop(int signal) {
    // The first signal is kept, since the exit code is built from it.
    if (m_stopSignal == 0) m_stopSignal = signal;
}

bool CSocketLoop::Done() {
    if (!m_running.empty()) return false;
    if (Stopping()) return true;
    return m_waitMs != kWaitForever && m_clock.NowMs() - m_lastActivityMs >= m_waitMs;
}

int CSocketLoop::ExitCode() const {
    // One failure outweighs all successes: a board failing with 5 gives 5 even if later boards are
    // updated.
    if (m_failed > 0) return m_lastFailure;
    if (m_updated > 0) return kExitSuccess;
    return Stopping() ? kExitSignalBase + m_stopSignal : kExitDevice;
}
