#pragma once
// The directory part of a narrow path, as the executable's directory is taken from its path.

#include <string>
#include <string_view>

// Tells whether a byte begins a two-byte character in the path's code page.
using LeadBytePredicate = bool (*)(unsigned char byte);

// The leading part of path up to and including its last separator ('/', and '\\' where
// backslashIsSeparator), or empty when it has none. The path is walked as multibyte text: the
// byte after a lead byte belongs to its character, so a second byte equal to '\\' (as in many
// Shift-JIS characters) is never taken for a separator.
std::string DirectoryOfPath(std::string_view path, bool backslashIsSeparator,
                            LeadBytePredicate isLeadByte);
