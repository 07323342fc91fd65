#include "tests/soak/soak_fault_plan.h"

#include "link/frame_codec.h"
#include "tests/soak/request_limits.h"
#include "tests/soak/soak_random.h"

namespace {

constexpr std::uint32_t kLongestNoise = 80;
// Duplicates in runs that must succeed come this soon: whatever answers later waits behind
// them, and must still come within any request's time-out.
constexpr std::uint32_t kShortDuplicateMs = 100;

void Note(std::string& what, const std::string& fault) {
    if (!what.empty()) {
        what += ' ';
    }
    what += fault;
}

}  // namespace

SimFrameFault CSoakFaultPlan::Draw(std::uint8_t command, int request, int attempt) {
    SimFrameFault fault;
    std::string what;
    if (m_scenario.kind != SoakKind::Clean) {
        DrawShape(fault, what);
        if (Chance(m_scenario.random, m_scenario.faultPercent)) {
            if (m_scenario.kind == SoakKind::MustSucceed) {
                DrawRecoverable(fault, what, command, attempt);
            } else {
                DrawHostile(fault, what, command);
            }
        }
    }
    m_history.push_back({command, request, attempt, what});
    return fault;
}

void CSoakFaultPlan::DrawShape(SimFrameFault& fault, std::string& what) {
    std::mt19937& random = m_scenario.random;
    if (Chance(random, 25)) {
        fault.splitAt = static_cast<int>(Uniform(random, 1, 12));
        Note(what, "split@" + std::to_string(fault.splitAt));
    }
    if (Chance(random, 10)) {
        fault.noiseBefore = DrawNoise(false);
        Note(what, "noise-before:" + std::to_string(fault.noiseBefore.size()));
    }
    if (Chance(random, 10)) {
        fault.noiseAfter = DrawNoise(false);
        Note(what, "noise-after:" + std::to_string(fault.noiseAfter.size()));
    }
}

void CSoakFaultPlan::DrawRecoverable(SimFrameFault& fault, std::string& what, std::uint8_t command,
                                     int attempt) {
    std::mt19937& random = m_scenario.random;
    const RequestLimits limits = LimitsOf(command);
    if (m_scenario.duplicates && Chance(random, 30)) {
        // Any attempt, the last one too: the copy ends no request that matters, since nothing
        // in these runs is lost.
        fault.duplicate = true;
        fault.duplicateAfterMs = Uniform(random, 1, kShortDuplicateMs);
        Note(what, "duplicate+" + std::to_string(fault.duplicateAfterMs));
        return;
    }
    if (attempt >= limits.attempts) {
        return;  // the last attempt is always answered cleanly
    }
    // Late beyond the time-out only for the first attempt, and early enough that the host is
    // still waiting for the request when it comes (its quiet time then drops the other answers).
    const bool lateOutside = attempt == 1 && limits.timeoutMs >= 500;
    const std::uint32_t kinds = lateOutside ? 7 : 6;
    switch (Uniform(random, m_scenario.lostRequests ? 0 : 1, kinds - 1)) {
        case 0:
            fault.lostRequest = true;
            Note(what, "lost-request");
            break;
        case 1:
            fault.dropAnswer = true;
            Note(what, "no-answer");
            break;
        case 2:
            fault.corruptCrc = true;
            Note(what, "corrupt");
            break;
        case 3:
            fault.answerCode = DrawOtherCode(command);
            Note(what, "code-" + std::to_string(fault.answerCode));
            break;
        case 4:
            fault.noiseBefore = DrawNoise(true);
            Note(what, "dle-noise-before:" + std::to_string(fault.noiseBefore.size()));
            break;
        case 5:
            fault.lateMs = Uniform(random, 1, limits.timeoutMs / 4 - limits.workMs);
            Note(what, "late+" + std::to_string(fault.lateMs));
            break;
        default:
            fault.lateMs =
                Uniform(random, limits.timeoutMs + 1, 2 * limits.timeoutMs - limits.workMs - 10);
            Note(what, "late+" + std::to_string(fault.lateMs));
            break;
    }
}

void CSoakFaultPlan::DrawHostile(SimFrameFault& fault, std::string& what, std::uint8_t command) {
    std::mt19937& random = m_scenario.random;
    const RequestLimits limits = LimitsOf(command);
    const std::uint32_t timeout = limits.timeoutMs > 0 ? limits.timeoutMs : 500;
    // One fault, now and then two together.
    for (int count = Chance(random, 25) ? 2 : 1; count > 0; --count) {
        switch (Uniform(random, 0, 8)) {
            case 0:
                fault.lostRequest = true;
                Note(what, "lost-request");
                break;
            case 1:
                fault.dropAnswer = true;
                Note(what, "no-answer");
                break;
            case 2:
                fault.corruptCrc = true;
                Note(what, "corrupt");
                break;
            case 3:
                fault.answerCode = DrawOtherCode(command);
                Note(what, "code-" + std::to_string(fault.answerCode));
                break;
            case 4:
                fault.noiseBefore = DrawNoise(true);
                Note(what, "dle-noise-before:" + std::to_string(fault.noiseBefore.size()));
                break;
            case 5:
                fault.noiseAfter = DrawNoise(true);
                Note(what, "dle-noise-after:" + std::to_string(fault.noiseAfter.size()));
                break;
            case 6: {
                // Half of them close to the time-out: just in time, or just too late.
                const std::uint32_t edge = timeout > limits.workMs ? timeout - limits.workMs : 1;
                fault.lateMs = Chance(random, 50)
                                   ? Uniform(random, 1, timeout)
                                   : Uniform(random, edge > 150 ? edge - 150 : 1, edge + 150);
                Note(what, "late+" + std::to_string(fault.lateMs));
                break;
            }
            case 7:
                fault.lateMs = Uniform(random, timeout + 1, 4 * timeout);
                Note(what, "late+" + std::to_string(fault.lateMs));
                break;
            default:
                fault.duplicate = true;
                fault.duplicateAfterMs = Uniform(random, 1, 2 * timeout);
                Note(what, "duplicate+" + std::to_string(fault.duplicateAfterMs));
                break;
        }
    }
}

std::vector<std::uint8_t> CSoakFaultPlan::DrawNoise(bool endInDle) {
    std::mt19937& random = m_scenario.random;
    // The frame's control bytes come often: SOH, DLE and above all EOT, which must complete no
    // frame out of what an answer already taken was made of (an EOT could close a random
    // collection whose last two bytes happen to be its CRC, about once in 65536 times).
    constexpr std::uint8_t kControl[] = {kFrameSoh, kFrameEot, kFrameDle};
    std::vector<std::uint8_t> noise(Uniform(random, 1, kLongestNoise));
    for (std::uint8_t& byte : noise) {
        byte = Chance(random, 25) ? kControl[Uniform(random, 0, 2)]
                                  : static_cast<std::uint8_t>(random());
    }
    if (endInDle) {
        noise.back() = kFrameDle;
    } else if (noise.back() == kFrameDle) {
        noise.back() = 0x55;
    }
    return noise;
}

std::uint8_t CSoakFaultPlan::DrawOtherCode(std::uint8_t command) {
    std::mt19937& random = m_scenario.random;
    // Mostly the code of another step, which a worker that matched loosely would take.
    std::uint8_t code = command;
    while (code == command) {
        code = Chance(random, 70) ? static_cast<std::uint8_t>(Uniform(random, 1, 5))
                                  : static_cast<std::uint8_t>(random());
    }
    return code;
}
