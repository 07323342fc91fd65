// Entry point of the Windows dialog app.

#include <windows.h>

#include "app/backend_start.h"
#include "app/win32/orvalen_app.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // The HID backend is ready before the dialog searches for the device, and stays so until
    // the dialog object is gone (InitInstance holds it as a local).
    const auto backend = StartBackend();
    if (!backend) return 1;
    COrvalenApp app(backend->Devices());
    app.InitInstance();
    return app.ExitCode();
}
