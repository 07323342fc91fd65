#pragma once
// Serves a simulated bootloader (sim/) through the kernel's uhid interface, so that the kernel
// creates a real HID device and hidraw node for it and the product's programs find and update
// it as they would a USB bootloader. Only the transport is here: flash, records, CRC, timing
// and faults are SimDevice's.
//
// The kernel side is a file descriptor on /dev/uhid (in tests, one end of a SOCK_SEQPACKET
// socket pair whose other end plays the kernel): one struct uhid_event per read and per write.
//
// Reports:
// - Output: UHID_OUTPUT events of type output report. A host that writes through hidraw
//   (report ID 0, then 64 bytes) reaches uhid with all 65 bytes: the buffer is passed on whole.
//   A driver that drops the ID of an unnumbered report, as USB's does, leaves 64: the 0 is put
//   back in front. Either way the model takes the 65-byte report it expects (and ignores one
//   whose first byte is another report ID). Events of any other size are counted and dropped.
// - Input: every report that the model has due goes out at once as UHID_INPUT2, 64 bytes.
// - UHID_GET_REPORT and UHID_SET_REPORT get an EIO reply: the bootloader has no feature
//   reports, and an unanswered request would hold the asking process for the kernel's 5 s.
// When the model is unplugged (SimFaults::unplugAfter) the uhid device is destroyed at once,
// as a device pulled from the bus: its hidraw node goes away and the host's I/O on it fails.

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "link/boot_settings.h"
#include "sim/sim_device.h"
#include "sim/uhid/uhid_report_descriptor.h"

struct UhidIdentity {
    int vendorId = kBootVendorId;
    int productId = kBootProductId;
    std::string name = "Zelvor bootloader (uhid)";
    // Text that tells this device apart in sysfs (HID_UNIQ), so that its hidraw node can be
    // found among others of the same identity (see hidraw_node.h). At most 63 bytes.
    std::string uniq;
    // The reports it presents (uhid_report_descriptor.h); at most 4096 bytes.
    std::span<const std::uint8_t> descriptor = kBootloaderReportDescriptor;
};

// Why Serve returned.
enum class UhidEnd {
    Stopped,      // the stop descriptor became readable
    Deadline,     // the deadline passed
    Unplugged,    // the model went away; the uhid device has been destroyed
    KernelError,  // a read or write on the kernel descriptor failed (Error() says why)
};

struct UhidCounts {
    std::uint64_t outputReports = 0;     // handed to the model
    std::uint64_t reportIdRestored = 0;  // of those, 64-byte ones that came without the ID
    std::uint64_t outputIgnored = 0;     // output events of another size or report type
    std::uint64_t inputReports = 0;      // sent with UHID_INPUT2
    std::uint64_t opens = 0;             // UHID_OPEN: a host opened the device
    std::uint64_t reportRequests = 0;    // UHID_GET_REPORT and UHID_SET_REPORT, refused
    bool started = false;                // UHID_START: a HID driver bound to the device
};

class CUhidBootloader {
public:
    // kernelFd stays the caller's: it is used, never closed. device must outlive this object
    // and be plugged (SimDevice::Plug) before Serve.
    CUhidBootloader(int kernelFd, SimDevice& device);
    ~CUhidBootloader();  // destroys the uhid device if it still exists
    CUhidBootloader(const CUhidBootloader&) = delete;
    CUhidBootloader& operator=(const CUhidBootloader&) = delete;

    // UHID_CREATE2: bus USB, the identity and its report descriptor. False (and Error() set)
    // when the kernel refused it.
    bool Create(const UhidIdentity& identity);

    // Handles kernel events and pushes due input reports until stopFd becomes readable (-1:
    // none), until deadline, or until the model is unplugged. onRequest (may be empty) sees
    // each request frame the model took, in order, as soon as it has taken it.
    using RequestSink = std::function<void(const SimRequestRecord&)>;
    UhidEnd Serve(int stopFd, std::chrono::steady_clock::time_point deadline,
                  const RequestSink& onRequest);

    // UHID_DESTROY, once; later calls do nothing. False when the write failed.
    bool Destroy();

    const UhidCounts& Counts() const { return m_counts; }
    int Error() const { return m_error; }  // errno of the last failure, 0 if none

private:
    bool Send(const void* event, std::size_t size);
    bool HandleEvent();
    void TakeOutput(const std::uint8_t* data, std::size_t size);
    bool PushDueReports(std::uint32_t& dueInMs);
    void Report(const RequestSink& onRequest);

    int m_fd;
    SimDevice& m_device;
    bool m_created = false;
    UhidCounts m_counts;
    int m_error = 0;
    std::size_t m_requestsSeen = 0;
};
