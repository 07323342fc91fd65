#include <windows.h>

#include <share.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "firmware/file_snapshot.h"

namespace {

// UTF-8 to the wide text that the file API takes; empty for a path that is not UTF-8.
std::wstring WidePath(const std::string& path) {
    if (path.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                           static_cast<int>(path.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()),
                        wide.data(), length);
    return wide;
}

long ReadFromStream(void* context, char* into, std::size_t count) {
    auto* stream = static_cast<std::FILE*>(context);
    const std::size_t got = std::fread(into, 1, count, stream);
    if (got == 0 && std::ferror(stream) != 0) return -static_cast<long>(errno != 0 ? errno : EIO);
    return static_cast<long>(got);
}

}  // namespace

bool CFileSnapshot::Load(const std::string& path, std::string& reason) {
    Release();
    const std::wstring wide = WidePath(path);
    if (wide.empty()) {
        reason = "the path is not valid UTF-8";
        return false;
    }
    // Wide, so that any folder name and long paths work; others may read the file while the
    // update holds it, but nobody may change it.
    errno = 0;
    std::FILE* stream = _wfsopen(wide.c_str(), L"rb", _SH_DENYWR);
    if (stream == nullptr) {
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            reason = "not a regular file: a directory";  // the C runtime says only "access denied"
        } else {
            reason = errno != 0 ? std::strerror(errno) : "cannot open the file";
        }
        return false;
    }
    struct _stat64 status {};
    bool loaded = false;
    if (_fstat64(_fileno(stream), &status) != 0) {
        reason = std::strerror(errno);
    } else if ((status.st_mode & _S_IFMT) != _S_IFREG) {
        reason = (status.st_mode & _S_IFMT) == _S_IFDIR ? "not a regular file: a directory"
                                                          : "not a regular file";
    } else if (static_cast<unsigned long long>(status.st_size) > kMaxBytes) {
        reason = kFileTooLargeReason;
    } else {
        loaded = ReadAll(static_cast<std::size_t>(status.st_size), ReadFromStream, stream, reason);
    }
    if (!loaded) {
        std::fclose(stream);
        return false;
    }
    m_writersKeptOut = stream;
    return true;
}
