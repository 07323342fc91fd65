// The -sim executables: a simulated bootloader with the full-speed timing model on the real
// clock, plugged in under the bootloader's identity before the dialog searches for it.
//
// ZELVOR_SIM_SCENARIO picks a fault for tests and demonstrations (read here only; the product
// executables have no option of any kind): ok (default), no-device, silent, no-answer-erase,
// no-answer-program, no-answer-crc, crc-mismatch, unplug.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/backend_start.h"
#include "link/boot_protocol.h"
#include "link/boot_settings.h"
#include "sim/sim_device.h"

namespace {

struct Scenario {
    const char* name;
    bool plugged;
    void (*apply)(SimOptions& options);
};

void DropAnswersTo(SimOptions& options, std::uint8_t command, int request) {
    options.faults.faultCommand = command;
    options.faults.faultRequest = request;
    options.faults.faultAttempts = 0;  // every attempt of it
    options.faults.dropAnswer = true;
}

const Scenario kScenarios[] = {
    {"ok", true, [](SimOptions&) {}},
    {"no-device", false, [](SimOptions&) {}},
    {"silent", true, [](SimOptions& o) { o.faults.silent = true; }},
    {"no-answer-erase", true, [](SimOptions& o) { DropAnswersTo(o, BOOT_CMD_ERASE, 1); }},
    // Half-way through programming, where a lost device hurts most.
    {"no-answer-program", true, [](SimOptions& o) { DropAnswersTo(o, BOOT_CMD_PROGRAM, 20); }},
    {"no-answer-crc", true, [](SimOptions& o) { DropAnswersTo(o, BOOT_CMD_READ_CRC, 1); }},
    // A device that does not erase, over flash that holds zeros: every byte programmed stays
    // 0, so the device's CRC cannot match.
    {"crc-mismatch", true,
     [](SimOptions& o) {
         o.initialFill = 0x00;
         o.faults.skipErase = true;
     }},
    {"unplug", true, [](SimOptions& o) { o.faults.unplugAfter = 40; }},
};

class CSimSession final : public CBackendSession {
public:
    CSimSession(const SimOptions& options, bool plugged) : m_device(SystemClock(), options) {
        if (plugged) {
            m_device.Plug(kBootVendorId, kBootProductId);
        }
    }

private:
    SimDevice m_device;
};

}  // namespace

std::unique_ptr<CBackendSession> StartBackend() {
    const char* wanted = std::getenv("ZELVOR_SIM_SCENARIO");
    if (wanted == nullptr || *wanted == '\0') {
        wanted = "ok";
    }
    for (const Scenario& scenario : kScenarios) {
        if (std::strcmp(scenario.name, wanted) == 0) {
            SimOptions options;
            scenario.apply(options);
            return std::make_unique<CSimSession>(options, scenario.plugged);
        }
    }
    std::fprintf(stderr, "ZELVOR_SIM_SCENARIO=%s is not one of:", wanted);
    for (const Scenario& scenario : kScenarios) {
        std::fprintf(stderr, " %s", scenario.name);
    }
    std::fprintf(stderr, "\n");
    return nullptr;
}
