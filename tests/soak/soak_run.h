#pragma once
// One soak run: the firmware file in a folder of its own, the simulated bootloader with the
// run's faults on a virtual clock, the real update sequence and worker in the soak's window,
// "EXEC UPDATE" pressed as soon as it is enabled; then everything the checks look at.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/update_sequence.h"
#include "sim/sim_bus.h"
#include "sim/sim_device.h"
#include "tests/soak/soak_dialog.h"
#include "tests/soak/soak_fault_plan.h"
#include "tests/soak/soak_scenario.h"

struct SoakObservation {
    std::uint32_t startMs = 0;
    std::vector<TimedLine> log;         // the sequence's log lines
    std::vector<std::string> timeline;  // log lines, boxes, buttons and the close, in order
    std::vector<std::string> captions;  // of the message boxes
    int boxes = 0;
    CUpdateSequence::Outcome outcome = CUpdateSequence::Outcome::None;

    std::vector<SimRequestRecord> requests;  // the device's request log
    std::vector<CSoakFaultPlan::Drawn> faults;
    bool devicePresent = true;        // not unplugged by the end
    std::uint32_t unpluggedAtMs = 0;  // when it went, if it did
    bool flashMatches = false;      // the whole window equals the file's image laid out by the soak
    std::uint32_t pluggedAtMs = 0;  // from the start; 0 when the device was there from it
    std::uint32_t firstMismatch = 0;          // device address of the first byte that differs
    std::vector<std::uint8_t> flashThere;     // up to 16 bytes of the flash from there on
    std::vector<std::uint8_t> expectedThere;  // and what the file's image holds there

    std::vector<std::uint32_t> turnDelays;  // the window's delay after each notification
    std::string diskChange;                 // what was done to the file, and when
    std::string folder;                     // the file's, of the run's own
    std::string abandoned;                  // why the run was given up; empty when it ended
    std::chrono::milliseconds realTime{0};
};

struct SoakLimits {
    std::chrono::milliseconds realTime{30000};  // per run; beyond it the run counts as a hang
};

SoakObservation RunSoak(SoakScenario& scenario, const SoakLimits& limits);
// The same on a bus that other boards' runs share: the scenario's device is plugged into it
// under the scenario's serial, and the run chooses its board by that serial.
SoakObservation RunSoak(SoakScenario& scenario, const SoakLimits& limits, CSimBus& bus);

// While a run waits for its board, the window moves the board's clock by this much in each of
// its turns, and the sequence looks for the board every kDeviceWaitPeriodMs: the board opens
// at most the sum of the two after it was plugged.
constexpr std::uint32_t kPlugStepMs = 50;

// The most virtual time that every request's every attempt, with its quiet time and the
// window's longest delays, could take for this firmware: the run is given up beyond it.
std::uint32_t VirtualCap(const SoakScenario& scenario);
