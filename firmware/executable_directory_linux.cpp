#include <unistd.h>

#include <climits>

#include "firmware/hex_file.h"

std::string ExecutableDirectory() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof path)) {
        return {};  // unavailable, or a path too long to trust
    }
    const std::string full(path, static_cast<std::size_t>(length));
    const std::size_t separator = full.rfind('/');
    if (separator == std::string::npos) {
        return {};
    }
    return full.substr(0, separator + 1);
}
