#pragma once
// For the device lock's backends: a lock name that fits the system's limit.

#include <cstddef>
#include <string>
#include <string_view>

// prefix + path while that is at most maxLength characters; else prefix, '#' and a 64-bit
// hash of the whole path (a path never begins with '#', so a hashed name cannot equal a plain
// one).
std::string BoundedLockName(std::string_view prefix, const std::string& path,
                            std::size_t maxLength);
