#pragma once
// The log that outlives the window. A failure box covers the window's log and dismissing it
// closes the window, so every run of every front end also appends its log lines to a file:
// each line with the time (UTC) and the program that wrote it, the firmware file's path at the
// start and the outcome at the end. The file lives in the platform's usual place
// (RunLogFolder) and is kept to a bounded size: once it has reached the limit it becomes
// "<name>.1" (replacing the one before) and a new file begins.
//
// Writing it is best effort: a folder that cannot be made or a file that cannot be written
// loses the line, and nothing else happens to the update; Failed says so, for a front end to
// warn once. The log never stops or changes an update.
//
// One object per run, used from the window thread only. Each line is appended with the file
// opened and closed again, so several programs may share the file (production lines) and a
// crash loses nothing already written.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class CRunLog {
public:
    static constexpr char kFileName[] = "zelvor-updater.log";
    // Some hundreds of runs (a run writes about fifteen lines), and as many again in the file
    // before it: enough to look back over a day at a bench, small on any disk.
    static constexpr std::uint64_t kDefaultLimitBytes = 1024 * 1024;

    using TimeSource = std::function<std::chrono::system_clock::time_point()>;

    CRunLog();

    // Starts logging into folder (created when missing; with or without a trailing
    // separator) as program. An empty folder leaves the log off: Write then does nothing.
    void Open(const std::string& folder, const std::string& program,
              std::uint64_t limitBytes = kDefaultLimitBytes);
    bool IsOpen() const { return !m_path.empty(); }
    // The log file; empty while the log is off (no folder, or one that cannot be made).
    const std::string& Path() const { return m_path; }

    // True once the folder could not be made or a line could not be written; FailureText then
    // says which file and why: "the run log PATH cannot be written (REASON)".
    bool Failed() const { return !m_failure.empty(); }
    const std::string& FailureText() const { return m_failure; }

    // Appends "2026-12-16T05:28:30.123Z zelvor-updater-cli[4711]: text" and a line feed.
    void Write(const std::string& text);

    // For tests: where the time of each line comes from (the system clock by default).
    void SetTimeSource(TimeSource source) { m_now = std::move(source); }

    // "2026-12-16T05:28:30.123Z": UTC, milliseconds, as ISO 8601 has it.
    static std::string FormatTime(std::chrono::system_clock::time_point time);

private:
    // Keeps the first failure's text.
    void Fail(const std::string& reason);

    std::string m_path;     // the log file; empty while the log is off
    std::string m_failure;  // empty while every write went well
    std::string m_prefix;   // "program[pid]: "
    std::uint64_t m_limitBytes = kDefaultLimitBytes;
    TimeSource m_now;
};

// The platform's folder for the log, with a trailing separator: on Linux
// $XDG_STATE_HOME/zelvor-updater/ (an absolute XDG_STATE_HOME only), else
// $HOME/.local/state/zelvor-updater/; on Windows %LOCALAPPDATA%\Zelvor Updater\. Empty when
// none can be worked out (the log is then off).
std::string RunLogFolder();

// Creates folder and any missing parent (owner-only on Linux). True when it exists afterwards.
bool MakeRunLogFolder(const std::string& folder);

// This process's id, to tell apart the lines of programs that share the log.
unsigned long RunLogProcessId();
