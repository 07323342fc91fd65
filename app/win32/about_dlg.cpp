#include "app/win32/about_dlg.h"

#include <cstdio>

#include "app/win32/resource.h"
#include "link/boot_settings.h"

CAboutDlg::CAboutDlg(HWND parent) : CModalDialog(IDD_ABOUTBOX, parent) {
    char text[64];
    std::snprintf(text, sizeof text, "Zelvor Updater Version %s", kTitleVersionText);
    m_versionText = text;
}

BOOL CAboutDlg::OnInitDialog() {
    DoDataExchange();
    return TRUE;
}

void CAboutDlg::DoDataExchange() {
    SetDlgItemTextA(Window(), IDC_VERSION_TEXT, m_versionText.c_str());
}
