#pragma once
// The update sequence, written once for every shell: start, connect, erase, program, verify,
// and the one message box that ends each run. It reaches the window only through the window
// operations below; each shell's COrvalenDlg derives from this class and supplies them, and
// tests drive the whole sequence with a recorder.
//
// DRAFT interface: the sequence's implementer may refine it; shells keep to the names.

#include <cstdint>
#include <string>

#include "link/link_platform.h"
#include "link/update_link.h"

class CUpdateSequence {
public:
    enum StartState { StartIdle = 0, StartFileFailed = 1, StartDeviceFailed = 2, StartRunning = 3 };
    static constexpr std::uintptr_t kRefreshTimerId = 2;
    static constexpr unsigned kRefreshPeriodMs = 300;
    static constexpr unsigned kIconError = 0x10;        // MB_ICONERROR
    static constexpr unsigned kIconInformation = 0x40;  // MB_ICONINFORMATION

    explicit CUpdateSequence(IClock& clock = SystemClock());
    virtual ~CUpdateSequence();

    void StartSequence();
    void OnTimer(std::uintptr_t timerId);
    void OnExecUpdate();
    std::intptr_t OnBootResponse(std::uintptr_t wParam, std::intptr_t lParam);
    std::intptr_t OnBootTimeout(std::uintptr_t wParam, std::intptr_t lParam);

protected:
    // Window operations.
    virtual void AppendLog(const std::string& text) = 0;
    virtual void ShowMessageBox(const std::string& text, const std::string& caption,
                                unsigned icon) = 0;  // modal; returns when dismissed
    virtual void EnableExecButton(bool enable) = 0;
    virtual void DisableCancelButton() = 0;
    virtual void SetProgress(int upper, int position) = 0;  // range 0..upper (16 bits)
    virtual void StartRefreshTimer(std::uintptr_t timerId, unsigned periodMs) = 0;
    virtual void CloseDialog() = 0;
    virtual void* NativeWindow() = 0;               // for device notifications; may be null
    virtual INotifyTarget& NotificationTarget() = 0;
    virtual void RefreshControls() = 0;

    CUpdateLink m_link;
    int m_startState = StartIdle;
    std::string m_title;
};
