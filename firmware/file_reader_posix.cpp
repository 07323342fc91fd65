#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "firmware/file_reader.h"

namespace {

const char* NotRegularReason(mode_t mode) {
    if (S_ISDIR(mode)) return "not a regular file: a directory";
    if (S_ISFIFO(mode)) return "not a regular file: a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "not a regular file: a device";
    if (S_ISSOCK(mode)) return "not a regular file: a socket";
    return "not a regular file";
}

}  // namespace

bool CFileReader::Open(const std::string& path, std::string& reason) {
    Close();
    // Non-blocking, so that a FIFO without a writer cannot hold the open; what is not a regular
    // file is refused before anything is read from it.
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // strerror's buffer is shared: the file is opened and read whole on the window thread only.
    if (descriptor < 0) {
        reason = std::strerror(errno);  // NOLINT(concurrency-mt-unsafe)
        return false;
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        reason = std::strerror(errno);  // NOLINT(concurrency-mt-unsafe)
    } else if (!S_ISREG(status.st_mode)) {
        reason = NotRegularReason(status.st_mode);
    } else if (static_cast<std::uintmax_t>(status.st_size) > kMaxBytes) {
        reason = kFileTooLargeReason;
    } else {
        m_descriptor = descriptor;
        m_sizeAtOpen = static_cast<std::size_t>(status.st_size);
        m_read = 0;
        return true;
    }
    close(descriptor);
    return false;
}

long CFileReader::Read(char* into, std::size_t count, std::string& reason) {
    if (m_descriptor < 0) return 0;
    for (;;) {
        const ssize_t got = read(m_descriptor, into, count);
        if (got >= 0) return Counted(static_cast<long>(got), reason);
        if (errno != EINTR) {
            reason = std::strerror(errno);  // NOLINT(concurrency-mt-unsafe): as in Open
            return -1;
        }
    }
}

bool CFileReader::Rewind() {
    if (m_descriptor < 0 || lseek(m_descriptor, 0, SEEK_SET) != 0) return false;
    m_read = 0;
    return true;
}

void CFileReader::Close() {
    if (m_descriptor >= 0) {
        close(m_descriptor);
        m_descriptor = -1;
    }
    m_sizeAtOpen = 0;
    m_read = 0;
}
