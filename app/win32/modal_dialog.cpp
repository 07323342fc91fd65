/*
 * Ties a template dialog's window to a C++ object for one modal run. DoModal passes the object as
 * the creation parameter, DialogProc stores it in the window on WM_INITDIALOG, and Dispatch offers
 * each later message to OnMessage before acting on OK and Cancel itself.
 */
#include "app/win32/modal_dialog.h"

CModalDialog::CModalDialog(int templateId, HWND parent)
    : m_templateId(templateId), m_parent(parent) {}

INT_PTR CModalDialog::DoModal() {
    return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(m_templateId), m_parent,
                           &CModalDialog::DialogProc, reinterpret_cast<LPARAM>(this));
}

void CModalDialog::OnOK() {
    EndDialog(m_window, IDOK);
}

void CModalDialog::OnCancel() {
    EndDialog(m_window, IDCANCEL);
}

bool CModalDialog::OnMessage(UINT, WPARAM, LPARAM, LRESULT&) {
    return false;
}

INT_PTR CALLBACK CModalDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* dialog = reinterpret_cast<CModalDialog*>(lParam);
        // Stored before Centre and OnInitDialog run, so that messages their calls send to the
        // dialog already find the object.
        SetWindowLongPtrA(window, DWLP_USER, lParam);
        dialog->m_window = window;
        dialog->Centre();
        return dialog->OnInitDialog();
    }
    // Messages before WM_INITDIALOG (WM_SETFONT, ...) find no object yet.
    auto* dialog = reinterpret_cast<CModalDialog*>(GetWindowLongPtrA(window, DWLP_USER));
    if (dialog == nullptr) return FALSE;
    const INT_PTR handled = dialog->Dispatch(message, wParam, lParam);
    // The last message a window receives; the links are cleared after Dispatch so that its handler
    // can still use m_window.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(window, DWLP_USER, 0);
        dialog->m_window = nullptr;
    }
    return handled;
}

INT_PTR CModalDialog::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (OnMessage(message, wParam, lParam, result)) {
        switch (message) {
            // These return their result straight from the dialog procedure.
            case WM_QUERYDRAGICON:
            case WM_CTLCOLORMSGBOX:
            case WM_CTLCOLOREDIT:
            case WM_CTLCOLORLISTBOX:
            case WM_CTLCOLORBTN:
            case WM_CTLCOLORDLG:
            case WM_CTLCOLORSCROLLBAR:
            case WM_CTLCOLORSTATIC:
                return static_cast<INT_PTR>(result);
            default:
                // TRUE only tells the dialog manager that the message was handled; the result
                // itself is read from DWLP_MSGRESULT.
                SetWindowLongPtrA(m_window, DWLP_MSGRESULT, result);
                return TRUE;
        }
    }
    // Reached only when OnMessage declined, so a derived dialog can take the command first. Escape
    // also arrives here, as IDCANCEL with a high word of 0, which equals BN_CLICKED.
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
            case IDOK:
                OnOK();
                return TRUE;
            case IDCANCEL:
                OnCancel();
                return TRUE;
        }
    }
    return FALSE;
}

void CModalDialog::Centre() {
    RECT own;
    GetWindowRect(m_window, &own);
    RECT area;
    HWND owner = GetWindow(m_window, GW_OWNER);
    // A minimised owner's rectangle is not where the user sees it, so the work area serves
    // instead.
    if (owner == nullptr || !IsWindowVisible(owner) || IsIconic(owner)) {
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    } else {
        GetWindowRect(owner, &area);
    }
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    // Half the spare room goes on each side: an area from 100 to 1100 and a width of 400 give a
    // left edge of 400.
    SetWindowPos(m_window, nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
