#pragma once
// A firmware file's path as the log names it: absolute, so that a log line read later (or on
// another shell, in another working folder) still says which file was written.

#include <string>

// path (UTF-8) made absolute against the current working folder, without resolving links or
// touching the file; unchanged when it is already absolute, empty or cannot be made so. One
// definition per platform.
std::string AbsolutePath(const std::string& path);
