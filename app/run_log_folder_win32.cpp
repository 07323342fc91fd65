// Where the run log lives on Windows: the user's local application data. Read from the
// environment, which needs no DLL beyond kernel32.

#include <windows.h>

#include "app/run_log.h"

std::string RunLogFolder() {
    char folder[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("LOCALAPPDATA", folder, sizeof folder);
    if (length == 0 || length >= sizeof folder) {
        return {};
    }
    return std::string(folder, length) + "\\Zelvor Updater\\";
}

bool MakeRunLogFolder(const std::string& folder) {
    // Each missing component in turn; the first ones ("C:", "\\server") exist or fail alike.
    for (std::size_t end = folder.find_first_of("\\/", 1);;
         end = folder.find_first_of("\\/", end + 1)) {
        const std::string part = folder.substr(0, end);
        if (!part.empty() && part.back() != ':') {
            CreateDirectoryA(part.c_str(), nullptr);
        }
        if (end == std::string::npos) break;
    }
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

unsigned long RunLogProcessId() {
    return GetCurrentProcessId();
}
