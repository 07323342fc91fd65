#pragma once
// What the update sequence needs of a window: the one seam between the sequence and the shell
// around it. The Qt dialog, the Win32 dialog and the headless loop each implement it once, and
// hold the sequence as their last member, so that the sequence (which stops the worker) goes
// before anything the worker could post into. All operations are called on the window thread,
// by the sequence.

#include <cstdint>
#include <string>

#include "firmware/firmware_snapshot.h"
#include "hid/bootloader_info.h"
#include "link/link_platform.h"

class IUpdateWindow {
public:
    virtual void AppendLog(const std::string& text) = 0;
    // Single OK button, caption and icon (CUpdateSequence::kIconError or kIconInformation). A
    // window shell's box is modal and returns when dismissed, while timer ticks and posted
    // notifications go on being dispatched; a headless one may return at once. text may hold
    // several lines (the final text, the reason, the run log's path): show it as it is.
    virtual void ShowMessageBox(const std::string& text, const std::string& caption,
                                unsigned icon) = 0;
    virtual void EnableExecButton(bool enable) = 0;
    virtual void DisableCancelButton() = 0;
    virtual void SetProgress(int upper, int position) = 0;  // range 0..upper, both <= 0xFFFF
    virtual void StartRefreshTimer(std::uintptr_t timerId, unsigned periodMs) = 0;
    virtual void CloseDialog() = 0;  // ends the dialog (IDCANCEL); the shell then tears down
    virtual INotifyTarget& NotificationTarget() = 0;  // where the worker posts
    virtual void RefreshControls() = 0;
    // Told of the bootloader's version when it answers, after its log line; for front ends
    // that report it in a form of their own (the terminal tool's JSON).
    virtual void OnBootloaderVersion(int /*major*/, int /*minor*/) {}
    // The same for the firmware loaded (after its log lines), the board opened (after its
    // line), the last program request answered (every one of the file's lineTotal lines sent)
    // and, once per run, a run log that cannot be written (text: which file, and why).
    virtual void OnFirmwareLoaded(const FirmwareSnapshot& /*firmware*/) {}
    virtual void OnBoardOpened(const BootloaderInfo& /*board*/) {}
    virtual void OnProgramCompleted(std::int32_t /*lineTotal*/) {}
    virtual void OnRunLogFailed(const std::string& /*text*/) {}

protected:
    ~IUpdateWindow() = default;
};
