#pragma once
// What an executable's HID backend needs before the dialog opens and until it has closed.
// Each executable links one implementation: the product's (a real device: nothing to
// prepare; its devices are the system's) or the simulated one's (backend_start_sim.cpp: a
// simulated bus with simulated bootloaders plugged in). Front ends call StartBackend first
// thing in main, hand Devices() to their runs, and keep the session until the dialog object
// is gone:
//
//   const auto backend = StartBackend(BoardFeed::AllAtOnce);
//   if (!backend) return kExitBackend;
//   { COrvalenDlg dlg(settings with backend->Devices()); ... }   // dialog first, then session

#include <memory>

#include "hid/hid_context.h"

// How the simulated backend attaches a list of boards: all at once (each its own socket), one
// after another as an operator feeds a production line's --loop, or each in its own socket at
// its own time, taken away once its run is done, as for --loop --all. A real backend ignores
// it.
enum class BoardFeed { AllAtOnce, OneAfterAnother, SocketsOnTheirOwn };

class CBackendSession {
public:
    virtual ~CBackendSession() = default;
    // The devices that runs may list and open.
    virtual CHidContext Devices() { return CHidContext(); }
    // A run has reached its end and closed the device. A real device is taken away by a
    // person; the simulated one's operator (backend_start_sim.cpp) takes the board away and
    // plugs the next, so that the terminal tool's --loop can be tried without hardware.
    virtual void OnRunEnded() {}
};

// Null when the backend cannot be prepared (the reason has been written to stderr).
std::unique_ptr<CBackendSession> StartBackend(BoardFeed feed = BoardFeed::AllAtOnce);
