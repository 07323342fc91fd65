#pragma once
// The application object: records the directory of the executable, where the firmware file is
// looked for, and runs the main dialog modally. One run performs at most one update.

#include <QApplication>
#include <string>

class COrvalenApp : public QApplication {
    Q_OBJECT

public:
    COrvalenApp(int& argc, char** argv);

    // Runs the whole tool: returns false once the main dialog has ended, so that no further
    // event loop starts.
    bool InitInstance();

    const std::string& GetExeDirectory() const { return m_exeDirectory; }

private:
    std::string m_exeDirectory;
};
