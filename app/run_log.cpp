/*
 * Appends stamped lines to a file opened anew for each one. Open settles the path and line prefix,
 * and an empty path is the off state that Write tests first. When Write cannot open the file or
 * finish a line, Fail keeps the first reason and the log stays on, so the next call tries again.
 */
#include "app/run_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

bool EndsWithSeparator(const std::string& folder) {
    const char last = folder.back();
    return last == '/' || last == '\\';
}

}  // namespace

CRunLog::CRunLog() : m_now([] { return std::chrono::system_clock::now(); }) {}

void CRunLog::Open(const std::string& folder, const std::string& program,
                   std::uint64_t limitBytes) {
    m_path.clear();
    m_failure.clear();
    if (folder.empty()) {
        return;
    }
    const std::string path =
        EndsWithSeparator(folder) ? folder + kFileName : folder + "/" + kFileName;
    // Cleared so that a stale code is not given as the reason.
    errno = 0;
    if (!MakeRunLogFolder(folder)) {
        // Fail names m_path in its text, so it is set for that call.
        m_path = path;
        Fail(errno != 0 ? std::strerror(errno)  // NOLINT(concurrency-mt-unsafe): window thread
                        : "the folder cannot be made");
        m_path.clear();  // Write does nothing from here on
        return;
    }
    m_path = path;
    m_prefix = program + "[" + std::to_string(RunLogProcessId()) + "]: ";
    m_limitBytes = limitBytes;
}

void CRunLog::Write(const std::string& text) {
    if (m_path.empty()) {
        return;
    }
    std::FILE* file = std::fopen(m_path.c_str(), "ab");
    if (file == nullptr) {
        Fail(std::strerror(errno));  // NOLINT(concurrency-mt-unsafe): window thread only
        return;
    }
    // Append mode writes at the end whatever the position; ask for it to learn the size.
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        // Tested before the append, so a line may pass the limit: with a limit of 100, a file of
        // 99 bytes still takes one, and the next Write rotates it.
        if (size >= 0 && static_cast<std::uint64_t>(size) >= m_limitBytes) {
            std::fclose(file);
            const std::string old = m_path + ".1";
            std::remove(old.c_str());  // rename does not replace a file on Windows
            std::rename(m_path.c_str(), old.c_str());
            file = std::fopen(m_path.c_str(), "ab");
            if (file == nullptr) {
                Fail(std::strerror(errno));  // NOLINT(concurrency-mt-unsafe): as above
                return;
            }
        }
    }
    const std::string line = FormatTime(m_now()) + " " + m_prefix + text + "\n";
    errno = 0;
    const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    // fclose comes first so that the file is closed even after a short write; its flush may be
    // what first meets a full disk.
    if (std::fclose(file) != 0 || !written) {
        Fail(errno != 0 ? std::strerror(errno)  // NOLINT(concurrency-mt-unsafe): as above
                        : "the line was not written whole");
    }
}

void CRunLog::Fail(const std::string& reason) {
    if (m_failure.empty()) {
        m_failure = "the run log " + m_path + " cannot be written (" + reason + ")";
    }
}

std::string CRunLog::FormatTime(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(time);
    // Rounding down keeps the time of day from going negative before 1970: 1 ms before the epoch
    // gives 1969-12-31T23:59:59.999Z.
    const auto day = floor<days>(ms);
    const year_month_day date(day);
    const hh_mm_ss clock(ms - day);
    char text[40];
    std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
        static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return text;
}
