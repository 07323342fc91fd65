#pragma once
// The folder of the running program, where the firmware file lies beside it.

#include <string>

// The executable's directory with its trailing separator ('/' on Linux, '\\' or '/' on
// Windows), as UTF-8; empty when it cannot be found. One definition per platform.
std::string ExecutableDirectory();
