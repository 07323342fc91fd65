/*
 * Fills the arguments from the wide command line, or from argv when splitting it fails.
 */
#include <windows.h>
// after windows.h, whose types it uses
#include <shellapi.h>

#include <cwchar>
#include <string>

#include "app/program_arguments.h"
#include "text/utf8_from_utf16.h"

CProgramArguments::CProgramArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        for (int i = 0; i < count; ++i) {
            Add(Utf8FromWide(wide[i]));
        }
        // One block holds the array and its strings, so it is freed after the last conversion.
        LocalFree(wide);
    } else {
        for (int i = 0; i < argc; ++i) Add(argv[i]);
    }
    Seal();
}
