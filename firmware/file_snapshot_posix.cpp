/*
 * Loads a regular file, named by its path, into the snapshot on POSIX systems. Load opens a
 * descriptor, checks its type and size, then hands ReadAll a callback around read. Once opened,
 * the descriptor is closed on success and failure alike.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "firmware/file_snapshot.h"

namespace {

const char* NotRegularReason(mode_t mode) {
    if (S_ISDIR(mode)) return "not a regular file: a directory";
    if (S_ISFIFO(mode)) return "not a regular file: a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "not a regular file: a device";
    if (S_ISSOCK(mode)) return "not a regular file: a socket";
    return "not a regular file";
}

// Returns the bytes read, 0 at the end, or the negated errno, so one number carries both outcomes.
// A read interrupted by a signal is tried again.
long ReadFromDescriptor(void* context, char* into, std::size_t count) {
    const int descriptor = *static_cast<int*>(context);
    for (;;) {
        const ssize_t got = read(descriptor, into, count);
        if (got >= 0) return static_cast<long>(got);
        if (errno != EINTR) return -static_cast<long>(errno);
    }
}

}  // namespace

bool CFileSnapshot::Load(const std::string& path, std::string& reason) {
    Release();
    // Non-blocking, so that a FIFO without a writer cannot hold the open; what is not a regular
    // file is refused before anything is read from it.
    int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat status {};
    bool loaded = false;
    // Asks the open descriptor, not the path, so the file checked is the one read even if the path
    // is replaced meanwhile.
    if (fstat(descriptor, &status) != 0) {
        reason = std::strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
        reason = NotRegularReason(status.st_mode);
    } else if (static_cast<std::uintmax_t>(status.st_size) > kMaxBytes) {
        reason = kFileTooLargeReason;
    } else {
        loaded = ReadAll(static_cast<std::size_t>(status.st_size), ReadFromDescriptor, &descriptor,
                         reason);
    }
    close(descriptor);
    return loaded;
}
