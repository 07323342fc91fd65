#pragma once
// The application object: records the directory of the executable, where the firmware file is
// looked for unless the command line names one (with neither, the person picks one in a file
// dialog: firmware_file_prompt.h), and runs the main dialog modally. One run performs at most
// one update; ExitCode then says how it ended.

#include <QApplication>
#include <string>

#include "hid/board_choice.h"
#include "hid/hid_context.h"

class COrvalenApp : public QApplication {
    Q_OBJECT

public:
    // devices: the backend's (backend_start.h).
    COrvalenApp(int& argc, char** argv, CHidContext devices);

    // The firmware file named on the command line; empty for the one beside the program.
    void SetFirmwarePath(const std::string& path) { m_firmwarePath = path; }
    // --device PATH: exactly that board; without: the first free one.
    void SetBoard(const BoardChoice& board) { m_board = board; }

    // Runs the whole tool: returns false once the main dialog has ended, so that no further
    // event loop starts.
    bool InitInstance();

    const std::string& GetExeDirectory() const { return m_exeDirectory; }
    // ExitCodeFor the dialog's outcome (app/exit_codes.h), once InitInstance has returned.
    int ExitCode() const { return m_exitCode; }

private:
    std::string m_exeDirectory;
    std::string m_firmwarePath;
    CHidContext m_devices;
    BoardChoice m_board;
    int m_exitCode = 1;
};
