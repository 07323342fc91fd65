#include "sim/sim_scenarios.h"

#include <algorithm>

#include "link/boot_protocol.h"

namespace {

void DropAnswersTo(SimOptions& options, std::uint8_t command, int request, int attempts) {
    options.faults.faultCommand = command;
    options.faults.faultRequest = request;
    options.faults.faultAttempts = attempts;  // 0: every attempt of it
    options.faults.dropAnswer = true;
}

const SimScenario kScenarios[] = {
    {"ok", true, [](SimOptions&) {}, "a healthy bootloader"},
    {"no-device", false, [](SimOptions&) {}, "no bootloader attached"},
    {"silent", true, [](SimOptions& o) { o.faults.silent = true; },
     "takes every request, answers none"},
    // The host cannot tell a request lost on the way from an answer lost on the way back.
    {"no-answer-first", true, [](SimOptions& o) { DropAnswersTo(o, 0, 1, 1); },
     "the first request's first attempt goes unanswered"},
    {"no-answer-erase", true, [](SimOptions& o) { DropAnswersTo(o, BOOT_CMD_ERASE, 1, 0); },
     "never answers the erase request"},
    // Half-way through programming, where a lost device hurts most.
    {"no-answer-program", true, [](SimOptions& o) { DropAnswersTo(o, BOOT_CMD_PROGRAM, 20, 0); },
     "never answers the 20th program request"},
    {"no-answer-crc", true, [](SimOptions& o) { DropAnswersTo(o, BOOT_CMD_READ_CRC, 1, 0); },
     "never answers the CRC request"},
    {"corrupt-every-5th", true, [](SimOptions& o) { o.faults.corruptEvery = 5; },
     "every fifth answer carries a wrong CRC"},
    // Two bytes in the first report: the split falls right after the DLE that escapes the
    // answer's command code 1 or 4, and inside the message of the others.
    {"split-answers", true, [](SimOptions& o) { o.faults.splitAt = 2; },
     "every answer is split over two reports"},
    // A device that does not erase, over flash that holds zeros: every byte programmed stays
    // 0, so the device's CRC cannot match.
    {"crc-mismatch", true,
     [](SimOptions& o) {
         o.initialFill = 0x00;
         o.faults.skipErase = true;
     },
     "does not erase; its CRC never matches"},
    {"unplug", true, [](SimOptions& o) { o.faults.unplugAfter = 40; },
     "unplugged after 40 request frames"},
    // Version, erase and four program requests: programming has begun in the smallest file.
    {"unplug-early", true, [](SimOptions& o) { o.faults.unplugAfter = 6; },
     "unplugged after 6 request frames"},
    {"stray-eot", true, [](SimOptions& o) { o.faults.strayEotAfterAnswer = true; },
     "a report with a lone EOT after every answer"},
};

}  // namespace

std::span<const SimScenario> SimScenarios() {
    return kScenarios;
}

const SimScenario* FindSimScenario(std::string_view name) {
    const auto found = std::find_if(std::begin(kScenarios), std::end(kScenarios),
                                    [name](const SimScenario& s) { return name == s.name; });
    return found == std::end(kScenarios) ? nullptr : found;
}
