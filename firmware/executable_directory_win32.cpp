#include <windows.h>

#include <string>

#include "firmware/executable_directory.h"
#include "firmware/path_directory.h"
#include "text/utf8_from_utf16.h"

namespace {

// The Windows limit on a path of the extended (\\?\) form.
constexpr DWORD kLongestPath = 32768;

}  // namespace

std::string ExecutableDirectory() {
    // Wide, with a buffer that grows until the path fits: the narrow call cuts long paths and
    // turns characters outside the ANSI code page into '?', and either would name another file.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(path.size());
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), size);
        if (length == 0) return {};
        if (length < size) {
            path.resize(length);
            break;
        }
        if (size >= kLongestPath) return {};
        path.resize(size * 2);
    }
    return DirectoryOfPath(Utf8FromWide(path), true);
}
