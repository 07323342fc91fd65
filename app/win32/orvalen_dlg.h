#pragma once
// The main dialog: the log, the progress bar, "EXEC UPDATE" and "CANCEL", the About item of
// the system menu, and the window operations through which the shared update sequence drives
// one update (app/update_sequence.h).

#include <windows.h>

#include <string>

#include "app/update_sequence.h"
#include "app/win32/modal_dialog.h"
#include "app/win32/window_notify_target.h"

class COrvalenDlg : public CModalDialog, private IUpdateWindow {
public:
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
    // Window operations, for the sequence.
    void AppendLog(const std::string& text) override;
    void ShowMessageBox(const std::string& text, const std::string& caption,
                        unsigned icon) override;
    void EnableExecButton(bool enable) override;
    void DisableCancelButton() override;
    void SetProgress(int upper, int position) override;
    void StartRefreshTimer(std::uintptr_t timerId, unsigned periodMs) override;
    void CloseDialog() override;
    INotifyTarget& NotificationTarget() override { return m_notifyTarget; }
    void RefreshControls() override { UpdateData(FALSE); }

    HICON m_hIcon;
    CWindowNotifyTarget m_notifyTarget;
    HWND m_logEdit = nullptr;
    std::string m_logText;
    HWND m_progress = nullptr;
    HWND m_execButton = nullptr;
    CUpdateSequence m_sequence;  // last: destroyed first
};
