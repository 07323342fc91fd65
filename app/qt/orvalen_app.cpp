#include "app/qt/orvalen_app.h"

#include "app/exit_codes.h"
#include "app/qt/app_icon.h"
#include "app/qt/orvalen_dlg.h"
#include "app/run_log.h"
#include "firmware/executable_directory.h"

COrvalenApp::COrvalenApp(int& argc, char** argv) : QApplication(argc, argv) {}

bool COrvalenApp::InitInstance() {
    setWindowIcon(ApplicationIcon());
    m_exeDirectory = ExecutableDirectory();
    {
        // Leaving this scope destroys the dialog: the worker stops, then the device and the
        // file are closed.
        COrvalenDlg dialog(m_exeDirectory);
        if (!m_firmwarePath.empty()) {
            dialog.Sequence().SetFirmwarePath(m_firmwarePath);
        }
        dialog.Sequence().EnableRunLog(RunLogFolder(), "zelvor-updater");
        dialog.DoModal();
        m_exitCode = ExitCodeFor(dialog.Sequence().GetOutcome());
    }
    return false;
}
