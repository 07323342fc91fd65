// Runs a program in this console and reports what the program did to the console's output code
// page, for the console test (console_utf8_test.sh), which runs it under Wine in a pseudo
// terminal so that Wine gives it a real console.
//
//   zelvor_console_probe <ready file> <program> [arguments...]
//
// Sets the console's output code page to 850 (neither Wine's default nor UTF-8), starts the
// program in the same console and prints
//   before 850
//   mode before M      the console's output mode (hexadecimal)
//   while 65001        once the program has switched the page (or "while unchanged" when the
//                      program ended before the probe saw a change); the ready file is then
//                      created, so that the test may press Ctrl-C
//   mode while M
//   after N            the page once the program has ended
//   mode after M
//   exit N             the program's exit code
// Ctrl-C pressed in the console ends the program, never the probe. Arguments are taken from
// the wide command line, so that file names of any script reach the program whole.

#include <windows.h>
// after windows.h, whose types it uses
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr UINT kStartPage = 850;
constexpr DWORD kPollMs = 20;

BOOL WINAPI IgnoreInterrupt(DWORD) {
    return TRUE;
}

// Each line in one write: the program writes to the same console at the same time, and the C
// runtime may write a line in pieces.
void WriteLine(const char* text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(std::strlen(text)),
              &written, nullptr);
}

void Print(const char* when, unsigned page) {
    char line[64];
    std::snprintf(line, sizeof line, "%s %u\r\n", when, page);
    WriteLine(line);
}

void PrintMode(const char* when) {
    DWORD mode = 0;
    GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode);
    char line[64];
    std::snprintf(line, sizeof line, "mode %s 0x%lX\r\n", when, mode);
    WriteLine(line);
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 3) {
        std::fprintf(stderr, "usage: zelvor_console_probe <ready file> <program> [arguments...]\n");
        return 2;
    }
    // The test's names hold no quote or space; quoting each keeps the line simple.
    std::wstring command;
    for (int i = 2; i < argc; ++i) {
        if (!command.empty()) command += L' ';
        command += L'"';
        command += argv[i];
        command += L'"';
    }
    SetConsoleCtrlHandler(IgnoreInterrupt, TRUE);
    if (!SetConsoleOutputCP(kStartPage)) {
        std::fprintf(stderr, "no console: SetConsoleOutputCP failed (%lu)\n", GetLastError());
        return 2;
    }
    Print("before", GetConsoleOutputCP());
    PrintMode("before");

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::fprintf(stderr, "cannot start the program (%lu)\n", GetLastError());
        return 2;
    }
    bool switched = false;
    while (WaitForSingleObject(process.hProcess, kPollMs) == WAIT_TIMEOUT) {
        const UINT page = GetConsoleOutputCP();
        if (!switched && page != kStartPage) {
            switched = true;
            Print("while", page);
            PrintMode("while");
            const HANDLE ready = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                             FILE_ATTRIBUTE_NORMAL, nullptr);
            if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
        }
    }
    if (!switched) WriteLine("while unchanged\r\n");
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    Print("after", GetConsoleOutputCP());
    PrintMode("after");
    Print("exit", code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    LocalFree(argv);
    return 0;
}
