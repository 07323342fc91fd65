#pragma once
// What every program of the tool prints for --version, and how each checks its writes to
// standard output: a program whose answer did not reach its reader must not report success
// (zelvor-hexinfo FILE > /dev/full).

#include <cstdio>
#include <string>

// "zelvor-hexinfo 1.21": the program's name and the tool's version.
std::string VersionLine(const char* program);

// Writes text to stream and flushes it. False when any write to the stream failed, this one
// or an earlier one.
bool WriteAll(std::FILE* stream, const std::string& text);

// Flushes stream. False when any write to it has failed since it was opened.
bool FlushedWithoutError(std::FILE* stream);
