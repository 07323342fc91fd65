#include <windows.h>

#include <string>

#include "firmware/executable_directory.h"
#include "firmware/path_directory.h"

namespace {

// The Windows limit on a path of the extended (\\?\) form.
constexpr DWORD kLongestPath = 32768;

std::string Utf8(const std::wstring& wide) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length,
                        nullptr, nullptr);
    return text;
}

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
    return DirectoryOfPath(Utf8(path), true);
}
