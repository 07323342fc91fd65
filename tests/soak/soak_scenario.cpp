/*
 * Turns a seed into the settings of one soak run and puts them into words for the replay.
 * DrawScenario takes its numbers from the scenario's own generator in a fixed order, so an added
 * or moved draw shifts the ones after it; the returned scenario carries that generator on from
 * where the draws left it. Only the plan and what depends on it come from a second generator.
 * Describe and the name functions draw nothing, so printing a scenario leaves its run unchanged.
 */
#include "tests/soak/soak_scenario.h"

#include <cstdio>

#include "tests/soak/soak_random.h"

namespace {

// Log lines after the file has been checked: a change on disk from any of them on must change
// nothing.
const char* const kLinesAfterTheCheck[] = {
    "Hex file loaded successfully",
    "Firmware file: ",
    "Open Device...",
    "Device opened successfully",
    "Board: ",
    "Connecting Device...",
    "Device connected successfully",
    "Bootloader Firmware Version: ",
    "Erace Flash...",
    "Flash erased successfully",
    "Write Flash...",
    "Programming completed",
    "Verify Flash...",
};

// The switch has no default, so a compiler can warn about an enumerator left out; the "?" is for a
// value outside the enumeration.
const char* OldFlashName(OldFlash old) {
    switch (old) {
        case OldFlash::Erased:
            return "erased";
        case OldFlash::Zeros:
            return "zeros";
        case OldFlash::Random:
            return "old firmware";
    }
    return "?";
}

const char* ChangeName(DiskChange change) {
    switch (change) {
        case DiskChange::None:
            return "none";
        case DiskChange::Rewrite:
            return "rewritten";
        case DiskChange::Truncate:
            return "truncated";
        case DiskChange::Delete:
            return "deleted";
    }
    return "?";
}

}  // namespace

SoakScenario DrawScenario(std::uint32_t seed) {
    SoakScenario s;
    s.seed = seed;
    s.random.seed(seed);
    // A reference, not a copy: with a copy s.random would stay at its first state and the run
    // would get the same numbers again.
    std::mt19937& random = s.random;

    // The first form starts at most 60000 ms before the largest 32-bit value, so a run longer than
    // that takes the clock past 0.
    s.startMs =
        Chance(random, 20) ? 0xFFFFFFFFu - Uniform(random, 0, 60000) : Uniform(random, 0, 1000000);
    s.firmware = DrawFirmware(random);
    const std::uint32_t old = Uniform(random, 0, 9);
    // 0 to 2 give erased, 3 and 4 zeros, 5 to 9 old firmware.
    s.oldFlash = old < 3 ? OldFlash::Erased : old < 5 ? OldFlash::Zeros : OldFlash::Random;

    const std::uint32_t kind = Uniform(random, 0, 99);
    // Of the hundred values 15 are clean, 45 must succeed and 40 are hostile.
    s.kind = kind < 15 ? SoakKind::Clean : kind < 60 ? SoakKind::MustSucceed : SoakKind::Hostile;
    // Runs that must succeed can take more: their last attempts are always answered.
    const std::uint32_t rates[] = {3, 10, 30, 60};
    if (s.kind != SoakKind::Clean) {
        // The upper index keeps the rate of 60 for runs that must succeed; hostile ones stop at
        // 30.
        s.faultPercent = rates[Uniform(random, 0, s.kind == SoakKind::MustSucceed ? 3 : 2)];
    }
    if (s.kind == SoakKind::MustSucceed) {
        s.lostRequests = Chance(random, 50);
        s.duplicates = !s.lostRequests;
    }
    // About the number of frames of an update without resends: version, erase, CRC and one
    // program request per six record lines at most.
    const int frames = 3 + static_cast<int>(s.firmware.lines / 6) + 1;
    // The kind is tested first, so other runs draw nothing here and keep 0. For 20 record lines
    // frames is 3 + 3 + 1 = 7, and the unplug comes after 1 to 7 frames.
    if (s.kind == SoakKind::Hostile && Chance(random, 30)) {
        s.unplugAfter = static_cast<int>(Uniform(random, 1, static_cast<std::uint32_t>(frames)));
    }

    if (Chance(random, 50)) {
        // The cast relies on the order of DiskChange: None is 0 and must stay first, the three
        // real changes are 1 to 3.
        s.change = static_cast<DiskChange>(Uniform(random, 1, 3));
        if (Chance(random, 50)) {
            constexpr std::uint32_t kLines =
                sizeof kLinesAfterTheCheck / sizeof *kLinesAfterTheCheck;
            // Setting the line is what selects this trigger: Describe takes an empty changeAtLine
            // to mean that changeAtFrame counts.
            s.changeAtLine = kLinesAfterTheCheck[Uniform(random, 0, kLines - 1)];
        } else {
            s.changeAtFrame =
                static_cast<int>(Uniform(random, 1, static_cast<std::uint32_t>(frames)));
        }
        if (s.change == DiskChange::Rewrite) {
            s.changedText = DrawFirmware(random).text;
        } else if (s.change == DiskChange::Truncate) {
            // Ends at size - 1, so the file really gets shorter, down to 0 bytes; the text must
            // not be empty, or the subtraction would wrap.
            s.truncatedTo =
                Uniform(random, 0, static_cast<std::uint32_t>(s.firmware.text.size() - 1));
        }
    }
    std::mt19937 planRandom(seed ^ 0x5EEDF00Du);
    const std::uint32_t plan = Uniform(planRandom, 0, 99);
    s.plan = plan < 70   ? UpdatePlan::Update
             : plan < 85 ? UpdatePlan::VerifyOnly
                         : UpdatePlan::UpdateIfDifferent;
    // An Update plan stops at the first test and keeps false, without a draw.
    s.flashHoldsTheFile = s.plan != UpdatePlan::Update && Chance(planRandom, 50);
    return s;
}

const char* PlanName(UpdatePlan plan) {
    switch (plan) {
        case UpdatePlan::Update:
            return "update";
        case UpdatePlan::VerifyOnly:
            return "verify only";
        case UpdatePlan::UpdateIfDifferent:
            return "update if different";
    }
    return "?";
}

const char* KindName(SoakKind kind) {
    switch (kind) {
        case SoakKind::Clean:
            return "clean";
        case SoakKind::MustSucceed:
            return "must succeed";
        case SoakKind::Hostile:
            return "hostile";
    }
    return "?";
}

std::string Describe(const SoakScenario& s) {
    char text[512];
    // snprintf cuts the text off at the buffer's size; the parts added below go to a string and
    // have no such limit.
    std::snprintf(text, sizeof text,
                  "seed %u: %s, %s, faults %u%%%s%s, unplug after %d frames, clock from %u\n"
                  "  firmware: %s\n"
                  "  flash before: %s; file on disk: %s",
                  s.seed, KindName(s.kind), PlanName(s.plan), s.faultPercent,
                  s.lostRequests ? ", lost requests" : "", s.duplicates ? ", duplicates" : "",
                  s.unplugAfter, s.startMs, s.firmware.shape.c_str(),
                  s.flashHoldsTheFile ? "the file" : OldFlashName(s.oldFlash),
                  ChangeName(s.change));
    std::string description = text;
    if (s.change != DiskChange::None) {
        description += s.changeAtLine.empty()
                           ? " at request frame " + std::to_string(s.changeAtFrame)
                           : " at \"" + s.changeAtLine + "\"";
        if (s.change == DiskChange::Truncate) {
            description += " to " + std::to_string(s.truncatedTo) + " bytes";
        }
    }
    if (!s.serial.empty()) {
        description += "\n  board " + s.serial + ", plugged " +
                       (s.plugAfterMs == 0 ? std::string("from the start")
                                           : std::to_string(s.plugAfterMs) + " ms after the start");
    }
    return description;
}

// Half of the ten values give no delay, three give 1 to 50 ms and two give 51 to 1500 ms. A zero
// delay uses up one draw, the others two, which shifts what the generator gives next.
std::uint32_t DrawTurnDelay(std::mt19937& random) {
    const std::uint32_t kind = Uniform(random, 0, 9);
    if (kind < 5) return 0;
    if (kind < 8) return Uniform(random, 1, 50);
    return Uniform(random, 51, 1500);
}
