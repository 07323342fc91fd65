#pragma once
// The signals that ask the terminal tool to stop: Ctrl-C (SIGINT), SIGTERM, and on POSIX
// SIGHUP (the terminal or SSH session closed) and SIGQUIT (Ctrl-\). Nothing acts on them when
// they arrive; the window thread takes them at its idle moments and decides what they mean:
// before erasing a stop ends the run (exit code 128 + signal), from erasing to the verdict it
// is put off until the verdict. SIGPIPE is ignored: a reader that went away (| head) makes a
// write of a log line fail, and nothing more.
//
// On POSIX the stop signals stay blocked in every thread from InstallInterruptHandler on, so
// none ever interrupts a call (the link's worker reads reports with a time-out), whenever a
// thread starts; TakeInterrupt collects them while they are pending.

// Call first thing in main, before anything else (the command line included) and before any
// thread starts. What comes before main (the loader, static initialisers) it cannot cover.
void InstallInterruptHandler();

#include <cstdint>

#include "app/update_sequence.h"
#include "link/link_platform.h"

// A stop signal received since the last call (its number), or 0.
int TakeInterrupt();

// As often as a wait for boards looks for them: as the run's own wait for its board does. A
// new board is seen within a quarter of a second, and listing four times a second costs the
// system next to nothing.
inline constexpr std::uint32_t kLookPeriodMs = CUpdateSequence::kDeviceWaitPeriodMs;

// Sleeps one look period on clock in short steps, so that a stop signal is seen within
// moments rather than at the next look. The signal's number when one came (the sleep then
// ends early), else 0.
int SleepLookPeriod(IClock& clock);
