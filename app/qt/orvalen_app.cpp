#include "app/qt/orvalen_app.h"

#include "app/exit_codes.h"
#include "app/qt/app_icon.h"
#include "app/qt/firmware_file_prompt.h"
#include "app/qt/orvalen_dlg.h"
#include "app/run_log.h"
#include "firmware/executable_directory.h"

COrvalenApp::COrvalenApp(int& argc, char** argv, CHidContext devices)
    : QApplication(argc, argv), m_devices(std::move(devices)) {}

bool COrvalenApp::InitInstance() {
    setWindowIcon(ApplicationIcon());
    m_exeDirectory = ExecutableDirectory();
    // Started without a FILE and with none beside the program (from the desktop's menu): the
    // person picks one; Cancel ends the app as closing the window would.
    CSystemFirmwareFileDialog fileDialog;
    const std::optional<std::string> firmwarePath =
        ChooseFirmwarePath(m_firmwarePath, m_exeDirectory, fileDialog);
    if (!firmwarePath) {
        m_exitCode = kExitNoVerdict;
        return false;
    }
    {
        // Leaving this scope destroys the dialog: the worker stops, then the device and the
        // file are closed.
        RunSettings settings;
        settings.devices = m_devices;
        settings.board = m_board;
        settings.firmwareDirectory = m_exeDirectory;
        settings.firmwarePath = *firmwarePath;
        settings.runLogFolder = RunLogFolder();
        settings.program = "zelvor-updater";
        COrvalenDlg dialog(std::move(settings));
        dialog.DoModal();
        m_exitCode = ExitCodeFor(dialog.Sequence().GetOutcome());
    }
    return false;
}
