#pragma once
// What an executable's HID backend needs before the dialog opens and until it has closed.
// Each executable links one implementation: the product's (a real device: nothing to
// prepare) or the simulated one's (backend_start_sim.cpp: plugs a simulated bootloader into
// the simulated bus). Front ends call StartBackend first thing in main and keep the session
// until the dialog object is gone:
//
//   const auto backend = StartBackend();
//   if (!backend) return kExitBackend;
//   { COrvalenDlg dlg; ... }   // dialog destroyed first, then the session

#include <memory>

class CBackendSession {
public:
    virtual ~CBackendSession() = default;
    // A run has reached its end and closed the device. A real device is taken away by a
    // person; the simulated one's operator (backend_start_sim.cpp) takes the board away and
    // plugs the next, so that the terminal tool's --loop can be tried without hardware.
    virtual void OnRunEnded() {}
};

// Null when the backend cannot be prepared (the reason has been written to stderr).
std::unique_ptr<CBackendSession> StartBackend();
