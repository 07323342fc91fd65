#pragma once
// The update sequence without a window system, for the terminal front end and the tests. The
// thread that calls Run plays the window's thread: it runs the start sequence, then takes the
// worker's notifications from a queue and the refresh timer's ticks from the clock until the
// dialog closes. Message boxes do not block: they go to OnMessageBox and the run goes on, as
// a modal box's own message loop would.
//
// The clock may be virtual (tests): a virtual clock moves when the link's worker sleeps on it;
// when nothing moves it (no worker runs, e.g. after a start failure), Run lets it run at the
// pace of real time, so the first tick still comes.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/headless/notify_queue.h"
#include "app/update_sequence.h"

class CHeadlessDialog : public IUpdateWindow {
public:
    explicit CHeadlessDialog(RunSettings settings, IClock& clock = SystemClock());
    virtual ~CHeadlessDialog();
    CHeadlessDialog(const CHeadlessDialog&) = delete;
    CHeadlessDialog& operator=(const CHeadlessDialog&) = delete;

    // The sequence this dialog runs, made with the settings given: ask it how the run ended
    // after Run.
    CUpdateSequence& Sequence() { return m_sequence; }
    const CUpdateSequence& Sequence() const { return m_sequence; }

    // Formats the title unless it is set, runs StartSequence, then dispatches notifications
    // and timer ticks until the dialog closes. Call once.
    void Run();

    // What a person could do; each acts only when the window would let it and says whether it
    // did. RequestClose is the close box, Escape or the window manager.
    bool ClickExecUpdate();
    bool ClickCancel();
    bool RequestClose();

    bool IsClosed() const { return m_closed; }
    bool IsExecEnabled() const { return m_execEnabled; }
    bool IsCancelEnabled() const { return m_cancelButtonEnabled; }
    int ProgressUpper() const { return m_progressUpper; }
    int ProgressPosition() const { return m_progressPosition; }
    const std::vector<std::string>& LogLines() const { return m_logLines; }

protected:
    // Hooks for front ends and recorders; all run on Run's thread.
    virtual void OnLogLine(const std::string& /*text*/) {}
    virtual void OnMessageBox(const std::string& /*text*/, const std::string& /*caption*/,
                              unsigned /*icon*/) {}
    virtual void OnButtonsChanged() {}
    virtual void OnProgressChanged() {}
    virtual void OnClosed() {}
    // Once, right after the start sequence (the worker, if any, runs from here on).
    virtual void OnStarted() {}
    // Between events, at least every few milliseconds of real time while the dialog is open.
    virtual void OnIdle() {}

    // Window operations, for the sequence.
    void AppendLog(const std::string& text) override;
    void ShowMessageBox(const std::string& text, const std::string& caption,
                        unsigned icon) override;
    void EnableExecButton(bool enable) override;
    void DisableCancelButton() override;
    void SetProgress(int upper, int position) override;
    void StartRefreshTimer(std::uintptr_t timerId, unsigned periodMs) override;
    void CloseDialog() override;
    INotifyTarget& NotificationTarget() override { return m_queue; }
    void RefreshControls() override {}

private:
    void Dispatch(const LinkEvent& event);
    void TickIfDue();
    void KeepClockMoving();

    IClock& m_clock;
    CNotifyQueue m_queue;

    bool m_closed = false;
    bool m_execEnabled = true;  // as the template has it, until the start sequence runs
    bool m_cancelButtonEnabled = true;
    int m_progressUpper = 100;  // a progress bar's initial range
    int m_progressPosition = 0;
    std::vector<std::string> m_logLines;

    bool m_timerRunning = false;
    std::uintptr_t m_timerId = 0;
    std::uint32_t m_timerPeriodMs = 0;
    std::uint32_t m_timerDueMs = 0;

    std::chrono::steady_clock::time_point m_realMark;
    std::uint32_t m_clockMark = 0;

    // Last: destroyed first, so the worker stops while the queue it posts into still exists.
    CUpdateSequence m_sequence;
};
