#pragma once
// The window of a soak run: the update sequence on the headless loop with a recorder, which
// acts on the worker's notifications only in the window's turns (window_turns.h), presses
// "EXEC UPDATE" in the turn that enables it, and gives the run up, as a hang, when it runs past
// a real-time limit or a virtual-time cap.
//
// The notifications are handed to the sequence the way the headless loop's own dispatch does;
// only their way from the worker to the window is the turns' instead of the loop's queue.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/app/sequence_recorder.h"
#include "tests/soak/window_turns.h"

struct TimedLine {
    std::uint32_t atMs;  // the virtual clock when it was logged
    std::string text;
};

class CSoakDialog final : public CSequenceRecorder {
public:
    // Both limits count from construction.
    CSoakDialog(CWindowTurns& turns, RunSettings settings, std::chrono::milliseconds realLimit,
                std::uint32_t virtualCapMs);

    std::vector<TimedLine> log;
    std::function<void()> onAction;  // a turn that the worker asked for (RequestTurn)
    std::string abandoned;           // why the run was given up; empty while it was not

protected:
    void OnLogLine(const std::string& text) override;
    void OnIdle() override;
    void OnClosed() override;

private:
    void Dispatch(const LinkEvent& event);

    CWindowTurns& m_turns;
    const std::chrono::steady_clock::time_point m_realStart;
    const std::chrono::milliseconds m_realLimit;
    const std::uint32_t m_clockStart;
    const std::uint32_t m_virtualCapMs;
};
