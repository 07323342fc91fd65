#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>

#include "app/utf8_console.h"

namespace {

// Larger than any line the programs write, so that only their own flushes reach the console.
constexpr std::size_t kConsoleBuffer = 64 * 1024;

struct ConsoleStream {
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD mode = 0;  // the console's mode as found
};

// What is put back, and by whom: set on the main thread before the control handler is
// registered, read after; g_restored lets the first of the destructor and the handler do it.
ConsoleStream g_streams[2];
UINT g_codePage = 0;  // the code page as found; 0 when it was not changed
std::atomic<bool> g_restored{true};

void Restore() {
    if (g_restored.exchange(true)) return;
    if (g_codePage != 0) SetConsoleOutputCP(g_codePage);
    for (const ConsoleStream& stream : g_streams) {
        if (stream.handle != INVALID_HANDLE_VALUE) SetConsoleMode(stream.handle, stream.mode);
    }
}

// Called by the console on its own thread, after every handler registered later has declined
// the event (the C runtime's SIGINT handler takes Ctrl-C first where the program set one): the
// process ends next, so the console is left as it was found.
BOOL WINAPI RestoreBeforeTheEnd(DWORD) {
    Restore();
    return FALSE;
}

}  // namespace

CUtf8Console::CUtf8Console() {
    std::FILE* const streams[2] = {stdout, stderr};
    bool console = false;
    // Every mode is read before any is changed: both streams may write to one console.
    for (int i = 0; i < 2; ++i) {
        const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(streams[i])));
        DWORD mode = 0;
        if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) continue;
        g_streams[i] = {handle, mode};
        console = true;
    }
    if (!console) return;
    for (int i = 0; i < 2; ++i) {
        if (g_streams[i].handle == INVALID_HANDLE_VALUE) continue;
        _setmode(_fileno(streams[i]), _O_BINARY);
        std::setvbuf(streams[i], nullptr, _IOFBF, kConsoleBuffer);
        // Refused before Windows 10; the progress bar then shows its escape sequences.
        SetConsoleMode(g_streams[i].handle, g_streams[i].mode | ENABLE_PROCESSED_OUTPUT |
                                                ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
    const UINT codePage = GetConsoleOutputCP();
    if (codePage != 0 && codePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        g_codePage = codePage;
    }
    g_restored = false;
    SetConsoleCtrlHandler(RestoreBeforeTheEnd, TRUE);
}

CUtf8Console::~CUtf8Console() {
    // What is still buffered is written while the console reads UTF-8.
    std::fflush(stdout);
    std::fflush(stderr);
    Restore();
    SetConsoleCtrlHandler(RestoreBeforeTheEnd, FALSE);
}
