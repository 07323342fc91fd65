#pragma once
// The application object: initialises the common controls, records the directory of the
// executable (where the firmware file is looked for unless the command line names one) and
// runs the main dialog modally. One run performs at most one update. WinMain makes it and
// hands it the backend's devices and the file argument; there is no global instance.

#include <string>

#include "hid/hid_context.h"

class COrvalenDlg;

class COrvalenApp {
public:
    explicit COrvalenApp(CHidContext devices) : m_devices(std::move(devices)) {}

    // The firmware file named on the command line (UTF-8; a .hex file dropped onto the
    // program's icon arrives so); empty for the one beside the program.
    void SetFirmwarePath(const std::string& path) { m_firmwarePath = path; }

    // Runs the whole tool; returns FALSE once the main dialog has ended, so that no further
    // message loop starts and the process ends.
    int InitInstance();

    const std::string& GetExeDirectory() const { return m_exeDirectory; }
    // How the run ended (app/exit_codes.h), once InitInstance has returned: the process's
    // exit code, as the Linux programs have it.
    int ExitCode() const { return m_exitCode; }

private:
    CHidContext m_devices;
    std::string m_exeDirectory;
    std::string m_firmwarePath;
    COrvalenDlg* m_pMainWnd = nullptr;  // the main dialog while it runs
    int m_exitCode = 1;
};
