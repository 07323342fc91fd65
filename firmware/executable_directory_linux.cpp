#include <unistd.h>

#include <climits>

#include "firmware/executable_directory.h"
#include "firmware/path_directory.h"

std::string ExecutableDirectory() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof path)) {
        return {};  // unavailable, or a path too long to trust
    }
    // Linux paths are bytes: a backslash is a character of a name.
    return DirectoryOfPath({path, static_cast<std::size_t>(length)}, false);
}
