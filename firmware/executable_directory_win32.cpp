#include <windows.h>

#include "firmware/hex_file.h"
#include "firmware/path_directory.h"

namespace {

bool IsAnsiLeadByte(unsigned char byte) {
    return IsDBCSLeadByte(byte) != FALSE;
}

}  // namespace

std::string ExecutableDirectory() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return {};  // unavailable, or cut short (the directory would be wrong)
    }
    // The path is in the ANSI code page, which may be a double-byte one.
    return DirectoryOfPath({path, length}, true, IsAnsiLeadByte);
}
