#pragma once
// The program's connection to the bootloader's HID interface. One header for every platform;
// each backend file (hid_channel_hidapi.cpp, hid_channel_win32.cpp, sim/hid_channel_sim.cpp)
// defines CHidChannel::Backend and these operations. The build links exactly one backend.
//
// Contract, operation by operation:
// - Find, IsOpen, Close, construction and destruction run on the window thread, and never
//   while the link's worker runs (the worker starts after Find and is stopped before Close).
// - Write and ReadReport run on the link's worker thread only, one at a time.
// - Nothing here throws or shows a message; results are the only signal.

#include <cstdint>
#include <memory>
#include <string>

class CHidChannel {
public:
    CHidChannel();
    ~CHidChannel();
    CHidChannel(const CHidChannel&) = delete;
    CHidChannel& operator=(const CHidChannel&) = delete;

    // Searches the present HID interfaces in the system's order and opens the first whose
    // vendor ID and product ID equal the arguments (an argument above 0xFFFF never matches),
    // once for writing and once for reads with a 100 ms bound. window is the native window
    // that receives device notifications where the platform has them (may be null).
    // One updater per device: before a matching interface is opened, its device lock
    // (device_lock.h) is taken, and a match whose lock another updater holds is no match (the
    // search goes on; the first free match wins). The lock is held until Close, or until the
    // process ends however it ends. (The simulated backend models one process: no lock.)
    // Returns 1 when a matching interface was opened, 0 otherwise; the channel is then closed
    // and holds nothing, and FailureReason says why. Call it on a closed channel.
    int Find(int vendorId, int productId, void* window);

    // Why the last Find opened nothing, as one line for the log: no interface with the
    // identity ("No bootloader (USB 1209:0001) is attached"), or one that is present but could
    // not be opened (no permission, held by another updater, the system's reason), or the
    // platform call that failed. With several matching interfaces, the most telling reason
    // (see find_failure.h). Empty before the first Find and after a successful one.
    const std::string& FailureReason() const { return m_failureReason; }

    // 1 while a matching interface is open, else 0. A device that was unplugged while open
    // still counts as open until Close.
    int IsOpen() const;

    // Releases whatever the channel holds: the interface first, then its device lock. Safe at
    // any time, any number of times.
    void Close();

    // Sends length bytes as 65-byte output reports (report ID 0, 64 data bytes, the last one
    // padded with 0xFF; see hid_report.h), in order, and gives up at the first report that
    // fails: a frame with a missing report is lost anyway (the device discards it by its CRC)
    // and the link's next attempt resends the whole frame. Returns nonzero when every report
    // was written; 0 when one failed, when the channel is not open, or when length <= 0.
    // Each report's write is bounded in time (5 s on Linux, the kernel's USB time-out; 1 s on
    // Windows, the backend's own), so a device that stops taking reports holds one Write, and
    // the stop of the worker that waits for it, for at most one report's bound.
    int Write(const std::uint8_t* data, int length);

    // Reads one input report, waiting at most 100 ms. Returns 64 and puts the report's 64
    // data bytes (never the report ID) into destination; or returns 0 (time-out, failure,
    // channel not open) and leaves destination untouched. capacity must be at least 64.
    int ReadReport(std::uint8_t* destination, int capacity);

    // True once a Write or ReadReport has failed because the system says that the device is
    // gone (unplugged); false while it is there, on a closed channel, and after Find. A
    // failure that does not say so (a time-out, a refused report) leaves it false. Worker
    // thread, after its Write or ReadReport.
    bool DeviceGone() const;

    struct Backend;  // defined by the backend file
    // The backend's own state, for functions that the backend declares in its own header
    // (test seams); callers of the channel never need it.
    Backend& BackendState() { return *m_backend; }

private:
    std::unique_ptr<Backend> m_backend;
    std::string m_failureReason;  // set by each Find of the backend
};
