#pragma once
// The fault of each request frame of a soak run, drawn from the run's generator as the device
// takes the frame (SimFaults::plan: the worker's thread, under the device's lock), by the
// run's kind (soak_scenario.h). Keeps what it drew for the verbose replay.

#include <cstdint>
#include <string>
#include <vector>

#include "sim/sim_device.h"
#include "tests/soak/soak_scenario.h"

class CSoakFaultPlan {
public:
    struct Drawn {
        std::uint8_t command;
        int request;
        int attempt;
        std::string faults;  // empty: a clean answer
    };

    explicit CSoakFaultPlan(SoakScenario& scenario) : m_scenario(scenario) {}

    SimFrameFault Draw(std::uint8_t command, int request, int attempt);

    // Read once the worker has stopped.
    const std::vector<Drawn>& History() const { return m_history; }

private:
    // Split and noise that no decoder may stumble over: control bytes anywhere in the noise,
    // but no DLE at its end.
    void DrawShape(SimFrameFault& fault, std::string& what);
    // One fault that a later, clean attempt of the same request makes good.
    void DrawRecoverable(SimFrameFault& fault, std::string& what, std::uint8_t command,
                         int attempt);
    void DrawHostile(SimFrameFault& fault, std::string& what, std::uint8_t command);
    std::vector<std::uint8_t> DrawNoise(bool endInDle);
    std::uint8_t DrawOtherCode(std::uint8_t command);

    SoakScenario& m_scenario;
    std::vector<Drawn> m_history;
};
