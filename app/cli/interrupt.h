#pragma once
// The signals that ask the terminal tool to stop: Ctrl-C (SIGINT), SIGTERM, and on POSIX
// SIGHUP (the terminal or SSH session closed) and SIGQUIT (Ctrl-\). The handler only records
// the signal; the window thread decides what it means at its next idle moment: before
// erasing it stops the run (exit code 128 + signal), from erasing to the verdict it is put
// off until the verdict. SIGPIPE is ignored: a reader that went away (| head) makes a write
// of a log line fail, and nothing more.

// Installs the handlers. On POSIX it also blocks the signals in the calling thread, so that
// threads started from now on (the link's worker) never take them: a signal landing in the
// worker would cut a report read short. Call ReceiveInterruptsHere once they have started,
// and BlockInterruptsHere again before starting another thread.
void InstallInterruptHandler();
void ReceiveInterruptsHere();
void BlockInterruptsHere();

// The signal number received since the last call, or 0.
int TakeInterrupt();
