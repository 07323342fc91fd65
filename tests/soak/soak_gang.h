#pragma once
// A multi-board soak run: what a seed decides about several boards that are updated at the same
// time in one process, and the run itself. Each board is drawn as a run of its own is (its
// firmware, faults, plan, file change), gets a serial of its own and a plug time: most boards
// are plugged some random time after the start and their runs wait for them. All boards share
// one simulated bus; each has its own clock, window turns and worker, so each board's run is
// the same whatever the others do and however the threads are scheduled, which the soak checks
// by running every board once more, alone on a bus of its own (CheckAlone).

#include <cstdint>
#include <vector>

#include "tests/soak/soak_run.h"
#include "tests/soak/soak_scenario.h"

constexpr std::uint32_t kMostBoards = 8;

// 2 to kMostBoards boards; the same seed always draws the same boards.
std::vector<SoakScenario> DrawBoards(std::uint32_t seed);

// Runs every board at the same time, one thread each; on one shared bus, or each on its own.
std::vector<SoakObservation> RunBoards(std::vector<SoakScenario>& boards, const SoakLimits& limits,
                                       bool shareBus);
