/*
 * Shows a version string set at construction; it reaches its control in OnInitDialog, when the
 * control first exists.
 */
#include "app/win32/about_dlg.h"

#include "app/win32/resource.h"
#include "zelvor_version.h"

CAboutDlg::CAboutDlg(HWND parent) : CModalDialog(IDD_ABOUTBOX, parent) {
    m_versionText = ZELVOR_ABOUT_TEXT;
}

BOOL CAboutDlg::OnInitDialog() {
    DoDataExchange();
    return TRUE;
}

void CAboutDlg::DoDataExchange() {
    SetDlgItemTextA(Window(), IDC_VERSION_TEXT, m_versionText.c_str());
}
