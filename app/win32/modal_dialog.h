#pragma once
// The small dialog layer of the Windows app: a modal dialog on a template of the resource
// script, run by DialogBoxParamA. One static dialog procedure finds the C++ object of each
// dialog window and hands every message to its OnMessage, which a derived dialog writes as a
// switch over the messages it handles (its message map).

#include <windows.h>

class CModalDialog {
public:
    CModalDialog(int templateId, HWND parent);
    virtual ~CModalDialog() = default;
    CModalDialog(const CModalDialog&) = delete;
    CModalDialog& operator=(const CModalDialog&) = delete;

    // Creates the dialog from its template and runs it until EndDialog; returns the end
    // result, or -1 when the dialog could not be created.
    INT_PTR DoModal();

    // The dialog's window while it exists, else null.
    HWND Window() const { return m_window; }

protected:
    // WM_INITDIALOG, once the controls exist and the dialog is centred; TRUE gives the first
    // control the focus.
    virtual BOOL OnInitDialog() { return TRUE; }
    // The default actions of the OK and Cancel commands: end the dialog with IDOK / IDCANCEL.
    virtual void OnOK();
    virtual void OnCancel();
    // The message map. Returns true when the message was handled, with its result in result;
    // false passes it on to the default processing of the dialog manager.
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    void Centre();

    int m_templateId;
    HWND m_parent;
    HWND m_window = nullptr;
};
