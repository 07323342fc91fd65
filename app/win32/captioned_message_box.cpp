#include "app/win32/captioned_message_box.h"

namespace {

// The hook that fits this thread's next box; set only while MessageBoxA runs.
thread_local HHOOK t_boxHook = nullptr;

// Room for the caption in the caption font beside the window's icon and its buttons.
int CaptionRoom(HWND box) {
    // The program's captions are a few words; a longer one is measured by its start, which
    // only makes the box narrower than the caption.
    constexpr int kCaptionChars = 256;
    wchar_t caption[kCaptionChars];
    const int length = GetWindowTextW(box, caption, kCaptionChars);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (length <= 0 ||
        !SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        return 0;
    }
    HFONT font = CreateFontIndirectW(&metrics.lfCaptionFont);
    HDC dc = GetDC(box);
    const HGDIOBJ previous = SelectObject(dc, font);
    SIZE extent{};
    GetTextExtentPoint32W(dc, caption, length, &extent);
    SelectObject(dc, previous);
    ReleaseDC(box, dc);
    DeleteObject(font);
    return extent.cx + GetSystemMetrics(SM_CXSMICON) + 3 * GetSystemMetrics(SM_CXSIZE) +
           4 * GetSystemMetrics(SM_CXFIXEDFRAME);
}

void FitToCaption(HWND box) {
    const int needed = CaptionRoom(box);
    RECT window;
    GetWindowRect(box, &window);
    const int width = window.right - window.left;
    if (width >= needed) return;
    SetWindowPos(box, nullptr, window.left - (needed - width) / 2, window.top, needed,
                 window.bottom - window.top, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client;
    GetClientRect(box, &client);
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        char name[16] = {};
        GetClassNameA(child, name, sizeof name);
        if (lstrcmpiA(name, "Button") != 0) continue;
        RECT button;
        GetWindowRect(child, &button);
        MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&button), 2);
        SetWindowPos(child, nullptr, (client.right - (button.right - button.left)) / 2, button.top,
                     0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

LRESULT CALLBACK BoxHook(int code, WPARAM wParam, LPARAM lParam) {
    const LRESULT result = CallNextHookEx(t_boxHook, code, wParam, lParam);
    // The box's first activation comes once it is laid out, before it is drawn.
    if (code == HCBT_ACTIVATE && t_boxHook != nullptr) {
        UnhookWindowsHookEx(t_boxHook);
        t_boxHook = nullptr;
        FitToCaption(reinterpret_cast<HWND>(wParam));
    }
    return result;
}

}  // namespace

int CaptionedMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    t_boxHook = SetWindowsHookExW(WH_CBT, BoxHook, nullptr, GetCurrentThreadId());
    const int result = MessageBoxA(owner, text, caption, type);
    if (t_boxHook != nullptr) {  // the box never came up
        UnhookWindowsHookEx(t_boxHook);
        t_boxHook = nullptr;
    }
    return result;
}
