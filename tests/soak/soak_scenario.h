#pragma once
// What a seed decides about one soak run before it starts: the firmware, what the flash holds
// beforehand, the kind of faults and how often they come, an unplug, a change to the firmware
// file on disk and when, and where the virtual clock starts. The run's one generator goes on
// into the run: the fault of each request frame (soak_fault_plan.h) and the window's delay
// after each notification are drawn from it as they come, on the worker's thread only.
//
// Kinds of run:
// - clean: no fault at all;
// - must succeed: faults that a correct worker recovers from, so the verdict must be "Update
//   Success": every request's last attempt is answered cleanly, earlier ones may be lost on
//   their way in, unanswered, corrupt, of another code, spoiled by noise, late inside the
//   time-out or (the first attempt of a request with a time-out of 500 ms or more) late by up
//   to two time-outs; or, in runs without lost requests, answered twice within 100 ms;
// - hostile: any fault at any attempt, unplugs, answers late by up to four time-outs or
//   duplicated up to two time-outs later: any verdict may be right, but it must be true.
// Every kind splits answers and puts harmless noise around them at random, and may change the
// firmware file on disk, which must change nothing.
//
// Plans: most runs update; some only verify, and some update only when the board does not hold
// the file already (half of those two start with the file in the flash). The plan is drawn
// from a generator of its own, so a seed's update runs are what they were before plans came.

#include <cstdint>
#include <random>
#include <string>

#include "app/run_settings.h"
#include "tests/soak/soak_firmware.h"

enum class SoakKind { Clean, MustSucceed, Hostile };
enum class OldFlash { Erased, Zeros, Random };
enum class DiskChange { None, Rewrite, Truncate, Delete };

struct SoakScenario {
    std::uint32_t seed = 0;
    std::mt19937 random;

    std::uint32_t startMs = 0;  // the virtual clock's start; some runs cross its wrap
    SoakFirmware firmware;
    OldFlash oldFlash = OldFlash::Erased;
    UpdatePlan plan = UpdatePlan::Update;
    bool flashHoldsTheFile = false;  // the flash holds the file's image before the run

    SoakKind kind = SoakKind::Clean;
    std::uint32_t faultPercent = 0;  // chance that a frame gets an answer fault
    bool lostRequests = false;       // must succeed: lost requests or duplicates, never both
    bool duplicates = false;
    int unplugAfter = 0;  // SimFaults::unplugAfter; 0: never

    DiskChange change = DiskChange::None;
    std::string changeAtLine;     // the change comes with the first log line that begins so,
    int changeAtFrame = 0;        // or when the device takes its n-th good request frame
    std::string changedText;      // Rewrite: the file's new content (another valid firmware)
    std::size_t truncatedTo = 0;  // Truncate: the file's new size

    // A board among others on one bus (soak_gang.h): its serial, by which its run chooses it,
    // and how long after the start it is plugged in, which the run waits for. A run of its own
    // has neither: its device is the first one, there from the start.
    std::string serial;
    std::uint32_t plugAfterMs = 0;
};

SoakScenario DrawScenario(std::uint32_t seed);

const char* KindName(SoakKind kind);
const char* PlanName(UpdatePlan plan);
// A few lines for the verbose replay.
std::string Describe(const SoakScenario& scenario);

// The window's delay before it takes a notification: often none, sometimes as long as a person
// takes to notice.
std::uint32_t DrawTurnDelay(std::mt19937& random);
