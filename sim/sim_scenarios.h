#pragma once
// The named fault scenarios of the simulated bootloader, shared by every program that serves
// it: the -sim programs (picked with ZELVOR_SIM_SCENARIO) and zelvor-uhid-bootloader (picked
// on its command line). One table, so that a scenario means the same device everywhere.

#include <span>
#include <string_view>

#include "sim/sim_device.h"

struct SimScenario {
    const char* name;
    bool plugged;  // false: no device at all
    void (*apply)(SimOptions& options);
    const char* description;  // one line, for a program's usage text
};

// Every scenario, "ok" (no fault) first.
std::span<const SimScenario> SimScenarios();

// The scenario of that name, or null.
const SimScenario* FindSimScenario(std::string_view name);
