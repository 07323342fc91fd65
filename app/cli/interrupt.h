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

// A stop signal received since the last call (its number), or 0.
int TakeInterrupt();
