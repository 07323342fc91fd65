/*
 * Turns a UTF-8 path absolute by way of UTF-16, letting Windows resolve it against the current
 * folder. Each step that fails hands back the caller's path unchanged, so the result is never an
 * error.
 */
#include <windows.h>

#include <string>

#include "firmware/absolute_path.h"
#include "text/utf8_from_utf16.h"

namespace {

std::wstring Wide(const std::string& text) {
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
    // Empty text and malformed UTF-8 both end here; the caller takes the empty result as "keep the
    // path".
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), length);
    return wide;
}

}  // namespace

std::string AbsolutePath(const std::string& path) {
    // Already absolute (C:\..., C:/..., \\server\share, \\?\...): kept as given, as on Linux.
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    // The separator is required: "C:x.hex" is relative to drive C's current folder and must still
    // be resolved.
    const bool drive = path.size() >= 3 && path[1] == ':' && separator(path[2]) &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (drive || (path.size() >= 2 && separator(path[0]) && separator(path[1]))) return path;
    const std::wstring wide = Wide(path);
    if (wide.empty()) return path;
    // Asked twice: once for the size, once to fill it (long paths have no fixed limit).
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    // The first call counts the terminating null, the second does not: C:\fw\x.hex gives size 12,
    // written 11. A larger result means the folder changed in between and the buffer was not
    // filled.
    if (written == 0 || written >= size) return path;
    full.resize(written);
    return Utf8FromWide(full);
}
