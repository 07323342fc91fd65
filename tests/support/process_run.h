#pragma once
// Runs a program of the build the way a user's shell would and keeps what it printed, for tests
// of command-line tools (POSIX shells only).

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text as one shell word: in single quotes (the test paths hold no quote of their own).
inline std::string ShellQuoted(const std::string& text) {
    std::string word;
    word.reserve(text.size() + 2);
    word += '\'';
    word += text;
    word += '\'';
    return word;
}

// Runs 'program' arguments (arguments are passed to the shell as written), with standard output
// and standard error captured in files of scratchPrefix ("<dir>/" or any unique prefix).
inline ProcessResult RunProgram(const std::string& program, const std::string& arguments,
                                const std::string& scratchPrefix) {
    const std::string out = scratchPrefix + "stdout";
    const std::string err = scratchPrefix + "stderr";
    const std::string command =
        "'" + program + "' " + arguments + " >'" + out + "' 2>'" + err + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadWholeFile(out), ReadWholeFile(err)};
}
