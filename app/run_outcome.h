#pragma once
// How one board's run ended, as a value that every shell reads: the kind of end, the step it
// ended in, and why. The update sequence builds it once, at the end; the desktop apps show its
// box text, the terminal tool its text and its JSON members, the run log its summary. No shell
// words a reason of its own.

#include <cstdint>
#include <string>

// The kinds of end. Each program turns one into its exit code (app/exit_codes.h).
enum class RunOutcomeKind {
    None,                // still running, or closed by CANCEL before the update began
    Success,             // "Update Success"
    FileFailed,          // "Hex file loading failed"
    DeviceFailed,        // "Device opened failed"
    NoResponse,          // "No Response from the device. Operation failed"
    VerificationFailed,  // "Verification failed"
    NothingToProgram,    // the first program request could not be built
    Verified,            // verify only: "Verification successfull"
    Unchanged,           // update if different: the board already held the file
};

// The steps of a run, in the order a run goes through them.
enum class RunStep {
    File,     // loading and checking the firmware file
    Device,   // finding and opening the board (and waiting for it)
    Version,  // asking the bootloader for its version
    Erase,
    Program,
    Verify,  // asking for the CRC over the file's range
};

struct RunOutcome {
    RunOutcomeKind kind = RunOutcomeKind::None;
    RunStep step = RunStep::File;
    // The system's fixed text of the end ("Device opened failed"), the message box's text.
    std::string text;
    // Why, in one line, as the log has it just before text; empty for an end that needs none
    // (the successes).
    std::string reason;
    // NoResponse without a disconnect: the request's attempts and time-out, all used up.
    int attempts = 0;
    std::uint32_t timeoutMs = 0;
    // Every end that compared CRCs (verification failed or not): the device's and the file's.
    bool crcsKnown = false;
    std::uint16_t deviceCrc = 0;
    std::uint16_t fileCrc = 0;

    bool IsError() const;
};

// "file", "device", "version", "erase", "program", "verify": the step's name in JSON and in
// the reason lines.
const char* RunStepName(RunStep step);

// The reason lines, worded once:
//   "No answer in the erase step after 3 attempts of 5000 ms"
std::string NoAnswerReason(RunStep step, int attempts, std::uint32_t timeoutMs);
//   "The bootloader was disconnected in the program step"
std::string DisconnectedReason(RunStep step);
//   "Device CRC 0x1234, file CRC 0xABCD"
std::string CrcReason(std::uint16_t deviceCrc, std::uint16_t fileCrc);
// "0x1A2B" and "0x9D000000": how CRCs and addresses are written in the log and in JSON.
std::string HexText(std::uint32_t value, int digits);

// The text of the box that ends a run: the fixed text as its first line, exactly as always;
// for a failure, below it the reason and where the run log is (runLogPath; none when empty),
// since dismissing the box closes the window and its log.
std::string OutcomeBoxText(const RunOutcome& outcome, const std::string& runLogPath);
