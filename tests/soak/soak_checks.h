#pragma once
// What every soak run must show, judged from what it left behind:
// - wrong verdict: "Update Success" while the device's flash differs anywhere in the window from
//   the file's image as the soak lays it out, "Verification failed" while it equals it, a run
//   that had to succeed and did not, "No Response" before all sends of the step were made
//   while the device was there, an unplug not told ("The bootloader was disconnected") or told
//   while the device was there, or an end that a valid file and an attached device cannot
//   have;
// - repeated step: a log line twice or out of the sequence's order, an erase that the device
//   took as a new request, a resend within the time-out, more sends than attempts, requests of
//   an earlier step after a later one, or anything sent after the request that ended the run;
// - hang: the run given up (real-time limit or virtual-time cap), its device time past the
//   bound of its requests' sends and time-outs, or an unplug told later than two worker passes
//   after the device went;
// - report: not exactly one outcome and one message box with the right text, icon and caption,
//   or an exit code other than the one documented for the outcome;
// - another board's influence (runs of several boards on one bus): a board's run that opened
//   another board, or that differs in anything from the same board's run alone: its verdict,
//   a log line or its virtual time, a request frame the device took, its answer or time, the
//   flash or the device's presence at the end. Each board has a clock of its own, so its run is
//   the same however the threads of the boards are scheduled.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/soak/soak_run.h"
#include "tests/soak/soak_scenario.h"

enum class SoakFailure { WrongVerdict, RepeatedStep, Hang, Report, OtherBoard };

struct SoakFinding {
    SoakFailure kind;
    std::string text;
};

std::vector<SoakFinding> CheckRun(const SoakScenario& scenario, const SoakObservation& seen);
// A board's run among others (together) against the same draw run alone on a bus of its own;
// the board's path aside, which depends on the order in which the boards were plugged.
std::vector<SoakFinding> CheckAlone(const SoakScenario& scenario, const SoakObservation& together,
                                    const SoakObservation& alone);

// The longest the run may take in virtual time, from the clock's start to its verdict: for each
// request, one worker pass before its first send (plus the previous request's time-out when
// that one was sent more than once: the quiet time), a time-out and a pass for each send, and a
// pass to report; plus the window's delays, and the wait for a board plugged after the start.
// Answers later than their time-out only add sends.
std::uint32_t TimeBound(const SoakObservation& seen);

const char* FailureName(SoakFailure kind);
