#include <windows.h>
// after windows.h, whose types it uses
#include <shellapi.h>

#include <cwchar>
#include <string>

#include "app/program_arguments.h"
#include "app/utf8_from_utf16.h"

CProgramArguments::CProgramArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        for (int i = 0; i < count; ++i) {
            // wchar_t holds UTF-16 code units on Windows.
            const std::wstring_view argument(wide[i]);
            Add(Utf8FromUtf16(std::u16string(argument.begin(), argument.end())));
        }
        LocalFree(wide);
    } else {
        for (int i = 0; i < argc; ++i) Add(argv[i]);
    }
    Seal();
}
