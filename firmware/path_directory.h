#pragma once
// The directory part of a path, as the executable's directory is taken from its path.

#include <string>
#include <string_view>

// The leading part of path up to and including its last separator ('/', and '\\' where
// backslashIsSeparator), or empty when it has none. path is UTF-8, whose multibyte characters
// never contain a byte equal to either separator.
std::string DirectoryOfPath(std::string_view path, bool backslashIsSeparator);
