#include "app/win32/orvalen_app.h"

#include <windows.h>
// windows.h first: the common controls header needs its types.
#include <commctrl.h>

#include "app/exit_codes.h"
#include "app/run_log.h"
#include "app/win32/orvalen_dlg.h"
#include "firmware/executable_directory.h"
#include "zelvor_version.h"

int COrvalenApp::InitInstance() {
    // The progress bar is a common control; visual styles come with the manifest.
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);

    m_exeDirectory = ExecutableDirectory();

    RunSettings settings;
    settings.devices = m_devices;
    settings.firmwareDirectory = m_exeDirectory;
    settings.firmwarePath = m_firmwarePath;
    settings.runLogFolder = RunLogFolder();
    settings.program = "Zelvor_Updater_Ver" ZELVOR_VERSION_DIGITS;
    COrvalenDlg dlg(std::move(settings));
    m_pMainWnd = &dlg;
    dlg.DoModal();  // its result does not matter: every end closes the tool
    m_pMainWnd = nullptr;
    m_exitCode = ExitCodeFor(dlg.Sequence().GetOutcome());
    return FALSE;
}
