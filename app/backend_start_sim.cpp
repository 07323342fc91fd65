// The -sim executables: a simulated bootloader with the full-speed timing model on the real
// clock, plugged in under the bootloader's identity before the dialog searches for it.
//
// ZELVOR_SIM_SCENARIO picks a fault for tests and demonstrations (read here only; the product
// executables have no option of any kind): one of the names in sim/sim_scenarios.cpp, "ok"
// when unset.

#include <cstdio>
#include <cstdlib>

#include "app/backend_start.h"
#include "link/boot_settings.h"
#include "sim/sim_device.h"
#include "sim/sim_scenarios.h"

namespace {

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
    if (const SimScenario* scenario = FindSimScenario(wanted)) {
        SimOptions options;
        scenario->apply(options);
        return std::make_unique<CSimSession>(options, scenario->plugged);
    }
    std::fprintf(stderr, "ZELVOR_SIM_SCENARIO=%s is not one of:", wanted);
    for (const SimScenario& scenario : SimScenarios()) {
        std::fprintf(stderr, " %s", scenario.name);
    }
    std::fprintf(stderr, "\n");
    return nullptr;
}
