#include <windows.h>

#include "firmware/hex_file.h"

std::string ExecutableDirectory() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return {};  // unavailable, or cut short (the directory would be wrong)
    }
    // Walk the path as ANSI multibyte text: the trail byte of a double-byte character may
    // equal '\\' and must not be taken for a separator.
    DWORD end = 0;  // one past the last separator
    for (DWORD i = 0; i < length; ++i) {
        const BYTE c = static_cast<BYTE>(path[i]);
        if (IsDBCSLeadByte(c) && i + 1 < length) {
            ++i;
        } else if (c == '\\' || c == '/') {
            end = i + 1;
        }
    }
    return std::string(path, end);
}
