/*
 * Turns a sequence's outcome into the process exit code; the three good endings share 0, and each
 * kind of failure has its own.
 */
#include "app/exit_codes.h"

int ExitCodeFor(CUpdateSequence::Outcome outcome) {
    using Outcome = CUpdateSequence::Outcome;
    switch (outcome) {
        case Outcome::Success:
        case Outcome::Verified:
        case Outcome::Unchanged:
            return kExitSuccess;
        case Outcome::FileFailed:
            return kExitFile;
        case Outcome::DeviceFailed:
            return kExitDevice;
        case Outcome::NoResponse:
            return kExitNoResponse;
        case Outcome::VerificationFailed:
            return kExitVerification;
        case Outcome::NothingToProgram:
            return kExitNothingToProgram;
        // No default label, so compilers that check enum switches can report an outcome left out
        // here.
        case Outcome::None:
            break;
    }
    return kExitNoVerdict;
}
