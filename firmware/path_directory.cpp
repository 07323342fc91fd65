/*
 * Cuts a path after its last separator: "/opt/app/tool" gives "/opt/app/", a bare "tool" gives
 * nothing.
 */
#include "firmware/path_directory.h"

std::string DirectoryOfPath(std::string_view path, bool backslashIsSeparator) {
    const std::size_t last = path.find_last_of(backslashIsSeparator ? "/\\" : "/");
    return last == std::string_view::npos ? std::string() : std::string(path.substr(0, last + 1));
}
