#pragma once
// One board's run without a window system, for the terminal front end and the tests: the
// one-run case of the board runner (board_runner.h), with the run's events kept as a dialog
// would show them (its log, its buttons, its bar) and handed on to hooks. The thread that
// calls Run plays the window's thread. The outcome's message box does not block: it goes to
// OnMessageBox and the dialog closes, as a modal box's own message loop would let it.

#include <cstdint>
#include <string>
#include <vector>

#include "app/headless/board_runner.h"
#include "app/update_sequence.h"

class CHeadlessDialog {
public:
    // postsTo: where the run's worker posts in place of the runner's queue (a test's own
    // channel, which hands the notifications to Sequence().OnLinkEvent itself); none: the
    // queue.
    explicit CHeadlessDialog(RunSettings settings, IClock& clock = SystemClock(),
                             INotifyTarget* postsTo = nullptr);
    virtual ~CHeadlessDialog();
    CHeadlessDialog(const CHeadlessDialog&) = delete;
    CHeadlessDialog& operator=(const CHeadlessDialog&) = delete;

    // The sequence this dialog runs, made with the settings given: ask it how the run ended
    // after Run.
    CUpdateSequence& Sequence() { return m_runner.Sequence(m_run); }
    const CUpdateSequence& Sequence() const { return m_runner.Sequence(m_run); }
    // The run's own way into the runner's queue: a notification of kind None wakes Run.
    INotifyTarget& NotificationTarget() { return m_runner.Target(m_run); }

    // Formats the title unless it is set, runs StartSequence, then dispatches notifications
    // and ticks until the dialog closes. Call once.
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
    // Hooks for front ends and recorders; all run on Run's thread. OnMessageBox is the
    // outcome's box (error: an error box, else an information box), shown with the title as
    // its caption; the dialog closes right after it.
    virtual void OnLogLine(const std::string& /*text*/) {}
    virtual void OnMessageBox(const std::string& /*text*/, const std::string& /*caption*/,
                              bool /*error*/) {}
    virtual void OnButtonsChanged() {}
    virtual void OnProgressChanged() {}
    virtual void OnClosed() {}
    // Between events, at least every few milliseconds of real time while the dialog is open.
    virtual void OnIdle() {}
    // The run's other events (board_events.h), for front ends that report them (the terminal
    // tool's JSON).
    virtual void OnBootloaderVersion(int /*major*/, int /*minor*/) {}
    virtual void OnFirmwareLoaded(const FirmwareSnapshot& /*firmware*/) {}
    virtual void OnBoardOpened(const BootloaderInfo& /*board*/) {}
    virtual void OnProgramCompleted(std::int32_t /*lineTotal*/) {}
    virtual void OnRunLogFailed(const std::string& /*text*/) {}

    // Ends the dialog: the run's ticks and notifications go unread from now on.
    void CloseDialog();

private:
    // The run's observer and driver: its events kept as the window shows them, then handed to
    // the hooks; the driver's turns to OnIdle.
    class CWindow final : public IBoardObserver, public IRunDriver {
    public:
        explicit CWindow(CHeadlessDialog& dialog) : m_dialog(dialog) {}
        void OnLogLine(const std::string& text) override;
        void OnProgress(int upper, int position) override;
        void OnState(BoardState state) override;
        void OnOutcome(const RunOutcome& outcome, const std::string& boxText) override;
        void OnVersion(int major, int minor) override {
            m_dialog.OnBootloaderVersion(major, minor);
        }
        void OnFirmwareLoaded(const FirmwareSnapshot& firmware) override {
            m_dialog.OnFirmwareLoaded(firmware);
        }
        void OnBoardOpened(const BootloaderInfo& board) override { m_dialog.OnBoardOpened(board); }
        void OnProgramCompleted(std::int32_t lineTotal) override {
            m_dialog.OnProgramCompleted(lineTotal);
        }
        void OnRunLogFailed(const std::string& text) override { m_dialog.OnRunLogFailed(text); }
        void OnIdle() override { m_dialog.OnIdle(); }

    private:
        CHeadlessDialog& m_dialog;
    };

    bool m_closed = false;
    bool m_execEnabled = true;  // as the template has it, until the start sequence runs
    bool m_cancelButtonEnabled = true;
    int m_progressUpper = 100;  // a progress bar's initial range
    int m_progressPosition = 0;
    std::vector<std::string> m_logLines;
    CWindow m_window{*this};

    // Last: destroyed first, so the worker stops before anything above could be told more.
    CBoardRunner m_runner;
    std::size_t m_run;
};
