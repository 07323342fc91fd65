#pragma once
// The link worker's notifications as posted window messages (PostMessageA), so that they are
// handled on the dialog's thread. The window is set once the dialog exists and cleared when
// it goes: a notification posted after that is dropped, as one to a destroyed window would be.

#include <windows.h>

#include <atomic>

#include "link/boot_protocol.h"
#include "link/link_platform.h"

class CWindowNotifyTarget final : public INotifyTarget {
public:
    void SetWindow(HWND window) { m_window.store(window, std::memory_order_release); }

    // Worker thread.
    // As WM_BOOT_RESPONSE (the command, the answer bytes) or WM_BOOT_TIMEOUT (the command, and
    // why: kTimeoutNoAnswer or kTimeoutDeviceGone), for the dialog's message map.
    void Post(const LinkEvent& event) override {
        HWND window = m_window.load(std::memory_order_acquire);
        if (window == nullptr) return;
        if (event.kind == LinkEventKind::Response) {
            PostMessageA(window, WM_BOOT_RESPONSE, event.command,
                         PackAnswerBytes(event.answer[0], event.answer[1]));
        } else if (event.kind == LinkEventKind::NoResponse) {
            PostMessageA(window, WM_BOOT_TIMEOUT, event.command, kTimeoutNoAnswer);
        } else if (event.kind == LinkEventKind::Gone) {
            PostMessageA(window, WM_BOOT_TIMEOUT, event.command, kTimeoutDeviceGone);
        }
    }

private:
    std::atomic<HWND> m_window{nullptr};
};
