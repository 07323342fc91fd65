#pragma once
// Ctrl-C (SIGINT) and SIGTERM for the terminal front end. The handler only records the
// signal; the window thread decides what it means at its next idle moment.

// Installs the handlers. On POSIX it also blocks both signals in the calling thread, so that
// threads started from now on (the link's worker) never take them: a signal landing in the
// worker would cut a report read short. Call ReceiveInterruptsHere once they have started.
void InstallInterruptHandler();
void ReceiveInterruptsHere();

// The signal number received since the last call, or 0.
int TakeInterrupt();
