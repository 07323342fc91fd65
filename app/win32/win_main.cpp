// Entry point of the Windows dialog app: Zelvor_Updater_Ver121.exe [FILE]. With FILE (a .hex
// file dropped onto the program's icon arrives as the first argument), that file is the
// firmware; without one, the file beside the program.

#include <windows.h>

#include "app/backend_start.h"
#include "app/program_arguments.h"
#include "app/win32/orvalen_app.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // The HID backend is ready before the dialog searches for the device, and stays so until
    // the dialog object is gone (InitInstance holds it as a local).
    const auto backend = StartBackend();
    if (!backend) return 1;
    COrvalenApp app(backend->Devices());
    // The wide command line, so that any file name arrives as it is; WinMain has no argv. Only
    // the first file counts: several dropped at once would leave the choice to chance.
    CProgramArguments arguments(0, nullptr);
    if (arguments.Count() > 1) app.SetFirmwarePath(arguments.Values()[1]);
    app.InitInstance();
    return app.ExitCode();
}
