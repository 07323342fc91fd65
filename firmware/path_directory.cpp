#include "firmware/path_directory.h"

std::string DirectoryOfPath(std::string_view path, bool backslashIsSeparator,
                            LeadBytePredicate isLeadByte) {
    std::size_t end = 0;  // one past the last separator
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (isLeadByte != nullptr && isLeadByte(c) && i + 1 < path.size()) {
            ++i;
        } else if (c == '/' || (backslashIsSeparator && c == '\\')) {
            end = i + 1;
        }
    }
    return std::string(path.substr(0, end));
}
