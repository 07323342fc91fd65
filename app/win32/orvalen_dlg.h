#pragma once
// The main dialog: the log, the progress bar, "EXEC UPDATE" and "CANCEL", the About item of
// the system menu; the observer and the host of the one board's run that it shows
// (app/board_events.h, app/update_sequence.h). The worker's notifications come as the window
// messages WM_BOOT_RESPONSE and WM_BOOT_TIMEOUT, the ticks as the refresh timer's WM_TIMER.

#include <windows.h>

#include <string>

#include "app/update_sequence.h"
#include "app/win32/modal_dialog.h"
#include "app/win32/window_notify_target.h"

class COrvalenDlg : public CModalDialog, private IBoardObserver, private IBoardHost {
public:
    // The refresh timer's id.
    static constexpr UINT_PTR kRefreshTimerId = 2;

    // settings: the run's (firmware directory, devices, run log), from the application.
    explicit COrvalenDlg(RunSettings settings, HWND parent = nullptr);
    // The sequence, the last member, goes first: it stops the worker while the window it posts
    // to is already gone; its link then closes the device and the file.
    ~COrvalenDlg() override;

    // The sequence this dialog runs; after DoModal, how the run ended.
    CUpdateSequence& Sequence() { return m_sequence; }

protected:
    BOOL OnInitDialog() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnOK() override;
    void OnCancel() override;

    // Binds the controls to their members.
    void DoDataExchange();
    // Members to controls: the log text into the log control.
    void UpdateData(BOOL saveAndValidate);

    // These return true when they handled the message, false for default processing.
    bool OnSysCommand(UINT id, LPARAM lParam);
    bool OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnCancelButton();

private:
    // The run's events and what it needs of its host.
    void OnLogLine(const std::string& text) override;
    void OnProgress(int upper, int position) override;
    void OnState(BoardState state) override;
    // The box (MB_ICONERROR for a failure, MB_ICONINFORMATION else), then IDCANCEL.
    void OnOutcome(const RunOutcome& outcome, const std::string& boxText) override;
    INotifyTarget& NotificationTarget() override { return m_notifyTarget; }
    void RequestTicks(unsigned periodMs) override;

    HICON m_hIcon;
    CWindowNotifyTarget m_notifyTarget;
    HWND m_logEdit = nullptr;
    std::string m_logText;
    HWND m_progress = nullptr;
    HWND m_execButton = nullptr;
    CUpdateSequence m_sequence;  // last: destroyed first
};
