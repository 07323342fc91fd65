// Where the run log lives on Linux: the XDG base directory for state.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "app/run_log.h"

std::string RunLogFolder() {
    // XDG base directories must be absolute: a relative one is ignored.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        return std::string(state) + "/zelvor-updater/";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.local/state/zelvor-updater/";
    }
    return {};
}

bool MakeRunLogFolder(const std::string& folder) {
    // Each missing component in turn, owner-only: the log names the files a person used.
    for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string part = folder.substr(0, end);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (end == std::string::npos) break;
    }
    struct stat status {};
    return stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

unsigned long RunLogProcessId() {
    return static_cast<unsigned long>(getpid());
}
