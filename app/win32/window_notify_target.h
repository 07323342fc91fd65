#pragma once
// The link worker's notifications as posted window messages (PostMessageA), so that they are
// handled on the dialog's thread. The window is set once the dialog exists and cleared when
// it goes: a notification posted after that is dropped, as one to a destroyed window would be.

#include <windows.h>

#include <atomic>

#include "link/link_platform.h"

class CWindowNotifyTarget final : public INotifyTarget {
public:
    void SetWindow(HWND window) { m_window.store(window, std::memory_order_release); }

    // Worker thread.
    void Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override {
        HWND window = m_window.load(std::memory_order_acquire);
        if (window != nullptr) PostMessageA(window, message, wParam, lParam);
    }

private:
    std::atomic<HWND> m_window{nullptr};
};
