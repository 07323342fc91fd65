/*
 * Turns the end of a run into words: which kinds count as errors, the reason sentences, and the
 * message for the closing box. The reason builders draw on RunStepName and HexText for their
 * parts. OutcomeBoxText relies on IsError to decide whether details follow the text.
 */
#include "app/run_outcome.h"

#include <cstdio>

bool RunOutcome::IsError() const {
    switch (kind) {
        case RunOutcomeKind::FileFailed:
        case RunOutcomeKind::DeviceFailed:
        case RunOutcomeKind::NoResponse:
        case RunOutcomeKind::VerificationFailed:
        case RunOutcomeKind::NothingToProgram:
            return true;
        case RunOutcomeKind::None:
        case RunOutcomeKind::Success:
        case RunOutcomeKind::Verified:
        case RunOutcomeKind::Unchanged:
            break;
    }
    return false;
}

const char* RunStepName(RunStep step) {
    switch (step) {
        case RunStep::File:
            return "file";
        case RunStep::Device:
            return "device";
        case RunStep::Version:
            return "version";
        case RunStep::Erase:
            return "erase";
        case RunStep::Program:
            return "program";
        case RunStep::Verify:
            return "verify";
    }
    // Reached by a value that matches no case, so the caller never gets a null pointer.
    return "file";
}

std::string NoAnswerReason(RunStep step, int attempts, std::uint32_t timeoutMs) {
    return std::string("No answer in the ") + RunStepName(step) + " step after " +
           std::to_string(attempts) + " attempts of " + std::to_string(timeoutMs) + " ms";
}

std::string DisconnectedReason(RunStep step) {
    return std::string("The bootloader was disconnected in the ") + RunStepName(step) + " step";
}

std::string CrcReason(std::uint16_t deviceCrc, std::uint16_t fileCrc) {
    return "Device CRC " + HexText(deviceCrc, 4) + ", file CRC " + HexText(fileCrc, 4);
}

// digits is a minimum width, padded with zeros: with 4, 0x1A gives "0x001A" and 0x12345 stays
// "0x12345".
std::string HexText(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

// With text "A", reason "B" and an empty path, an error gives "A" and "B" on two lines; any other
// outcome gives "A" alone.
std::string OutcomeBoxText(const RunOutcome& outcome, const std::string& runLogPath) {
    std::string text = outcome.text;
    if (!outcome.IsError()) return text;
    if (!outcome.reason.empty()) text += "\n" + outcome.reason;
    if (!runLogPath.empty()) text += "\nRun log: " + runLogPath;
    return text;
}
