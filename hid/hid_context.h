#pragma once
// What one user of hid/ can see of the system's HID interfaces: a context object in the way
// of libusb's, so that nothing in hid/ is process-wide and several board runs (or tests) can
// live in one process, each with the devices it was handed. The product's context is the
// system's own (the default constructor); the simulated backend makes one over a simulated
// bus (sim/sim_hid_context.h). Copies share one state.
//
// Each backend file (hid_channel_hidapi.cpp, hid_channel_win32.cpp, sim/hid_channel_sim.cpp,
// the tests' fakes) defines CHidContext::Backend, the constructors and List.
//
// Threads: List runs on the thread that opens channels (the window thread, or the thread of
// a headless runner); never on a link's worker.

#include <memory>
#include <vector>

#include "hid/bootloader_info.h"

class CFindFailure;

class CHidContext {
public:
    struct Backend;

    // The system's own interfaces (in the simulated backend: an empty bus).
    CHidContext();
    explicit CHidContext(std::shared_ptr<Backend> backend);
    ~CHidContext();
    CHidContext(const CHidContext&) = default;
    CHidContext& operator=(const CHidContext&) = default;
    CHidContext(CHidContext&&) noexcept = default;
    CHidContext& operator=(CHidContext&&) noexcept = default;

    // Every present interface whose vendor ID and product ID equal the arguments (an argument
    // above 0xFFFF never matches), in the system's order, one entry per path. Nothing is kept
    // open: each entry's inUse comes from trying its device lock and giving it up at once.
    // When the list is empty, or the system's listing failed, failure (may be null) gets the
    // reason (find_failure.h): nothing attached, or the call that failed.
    std::vector<BootloaderInfo> List(int vendorId, int productId,
                                     CFindFailure* failure = nullptr) const;

    Backend& State() const { return *m_backend; }

private:
    std::shared_ptr<Backend> m_backend;
};
