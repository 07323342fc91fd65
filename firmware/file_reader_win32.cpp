#include <windows.h>

#include <share.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "firmware/file_reader.h"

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

}  // namespace

bool CFileReader::Open(const std::string& path, std::string& reason) {
    Close();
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
            // strerror's buffer may be shared: the file is opened and read whole on the window
            // thread only.
            reason = errno != 0 ? std::strerror(errno)  // NOLINT(concurrency-mt-unsafe)
                                : "cannot open the file";
        }
        return false;
    }
    struct _stat64 status {};
    if (_fstat64(_fileno(stream), &status) != 0) {
        reason = std::strerror(errno);  // NOLINT(concurrency-mt-unsafe): as above
    } else if ((status.st_mode & _S_IFMT) != _S_IFREG) {
        reason = (status.st_mode & _S_IFMT) == _S_IFDIR ? "not a regular file: a directory"
                                                        : "not a regular file";
    } else if (static_cast<unsigned long long>(status.st_size) > kMaxBytes) {
        reason = kFileTooLargeReason;
    } else {
        m_stream = stream;
        m_sizeAtOpen = static_cast<std::size_t>(status.st_size);
        m_read = 0;
        return true;
    }
    std::fclose(stream);
    return false;
}

long CFileReader::Read(char* into, std::size_t count, std::string& reason) {
    if (m_stream == nullptr) return 0;
    const std::size_t got = std::fread(into, 1, count, m_stream);
    if (got == 0 && std::ferror(m_stream) != 0) {
        reason =
            std::strerror(errno != 0 ? errno : EIO);  // NOLINT(concurrency-mt-unsafe): as in Open
        return -1;
    }
    return Counted(static_cast<long>(got), reason);
}

bool CFileReader::Rewind() {
    if (m_stream == nullptr) return false;
    std::rewind(m_stream);
    m_read = 0;
    return true;
}

void CFileReader::Close() {
    if (m_stream != nullptr) {
        std::fclose(m_stream);
        m_stream = nullptr;
    }
    m_sizeAtOpen = 0;
    m_read = 0;
}
