/*
 * Builds the version line and reports write errors, including those that show only when buffered
 * text is flushed.
 */
#include "app/program_output.h"

#include "zelvor_version.h"

std::string VersionLine(const char* program) {
    return std::string(program) + " " + kZelvorVersionText + "\n";
}

bool WriteAll(std::FILE* stream, const std::string& text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    // The flush comes first so that it runs even after a short write.
    return FlushedWithoutError(stream) && written;
}

bool FlushedWithoutError(std::FILE* stream) {
    const bool flushed = std::fflush(stream) == 0;
    return flushed && std::ferror(stream) == 0;
}
