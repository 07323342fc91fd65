// Runs a program in this console and reports what the program did to the console's output code
// page, for the console test (console_utf8_test.sh), which runs it under Wine in a pseudo
// terminal so that Wine gives it a real console.
//
//   zelvor_console_probe <ready file> <program> [arguments...]
//
// Sets the console's output code page to 850 (neither Wine's default nor UTF-8), starts the
// program in the same console and prints
//   before 850
//   while 65001        once the program has switched the page (or "while unchanged" when the
//                      program ended before the probe saw a change); the ready file is then
//                      created, so that the test may press Ctrl-C
//   after N            the page once the program has ended
//   exit N             the program's exit code
// Ctrl-C pressed in the console ends the program, never the probe. Arguments are taken from
// the wide command line, so that file names of any script reach the program whole.

#include <windows.h>
// after windows.h, whose types it uses
#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

constexpr UINT kStartPage = 850;
constexpr DWORD kPollMs = 20;

BOOL WINAPI IgnoreInterrupt(DWORD) {
    return TRUE;
}

void Print(const char* text, unsigned value) {
    std::printf("%s %u\n", text, value);
    std::fflush(stdout);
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
            const HANDLE ready = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                             FILE_ATTRIBUTE_NORMAL, nullptr);
            if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
        }
    }
    if (!switched) std::printf("while unchanged\n");
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    Print("after", GetConsoleOutputCP());
    Print("exit", code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    LocalFree(argv);
    return 0;
}
