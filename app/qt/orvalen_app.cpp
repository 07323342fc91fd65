#include "app/qt/orvalen_app.h"

#include "app/qt/app_icon.h"
#include "app/qt/orvalen_dlg.h"
#include "firmware/executable_directory.h"

COrvalenApp::COrvalenApp(int& argc, char** argv) : QApplication(argc, argv) {}

bool COrvalenApp::InitInstance() {
    setWindowIcon(ApplicationIcon());
    m_exeDirectory = ExecutableDirectory();
    {
        // Leaving this scope destroys the dialog: the worker stops, then the device and the
        // file are closed.
        COrvalenDlg dialog(m_exeDirectory);
        dialog.DoModal();
    }
    return false;
}
