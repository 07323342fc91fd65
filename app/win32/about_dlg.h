#pragma once
// The About box, opened from the main dialog's system menu: the icon, the version line and
// one line about the tool.

#include <string>

#include "app/win32/modal_dialog.h"

class CAboutDlg : public CModalDialog {
public:
    explicit CAboutDlg(HWND parent);

protected:
    BOOL OnInitDialog() override;
    // Puts m_versionText into control 1003.
    void DoDataExchange();

private:
    std::string m_versionText;  // "Zelvor Updater Version 1.21"
};
