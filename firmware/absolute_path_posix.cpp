#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "firmware/absolute_path.h"

std::string AbsolutePath(const std::string& path) {
    if (path.empty() || path.front() == '/') return path;
    // The working folder may be longer than any fixed buffer: grow until it fits. The first
    // try is Linux's PATH_MAX, which holds nearly every folder at once.
    constexpr std::size_t kFirstTryBytes = 4096;
    std::vector<char> folder(kFirstTryBytes);
    while (getcwd(folder.data(), folder.size()) == nullptr) {
        if (errno != ERANGE) return path;
        folder.resize(folder.size() * 2);
    }
    std::string absolute = folder.data();
    if (absolute.empty() || absolute.back() != '/') absolute += '/';
    // "./x.hex" reads better as ".../x.hex".
    const std::size_t skip = path.rfind("./", 0) == 0 ? 2 : 0;
    return absolute + path.substr(skip);
}
