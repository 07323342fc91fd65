/*
 * Carries HID reports between a kernel descriptor and a device model, one uhid_event at a time.
 * Create announces the device, then Serve loops on a single thread: it sends the reports that are
 * due, checks for unplugging and the deadline, sleeps in poll, and handles at most one kernel
 * event per round. Output reports go from HandleEvent through TakeOutput into the model, whose
 * answers leave on a later round through PushDueReports. Failures store an errno in m_error and
 * come back as false, which Serve turns into KernelError.
 */
#include "sim/uhid/uhid_bootloader.h"

#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "hid/hid_report.h"

namespace {

// Copies text into a zeroed fixed field of size bytes, cut to leave a terminating zero.
void CopyField(std::uint8_t* field, std::size_t size, const std::string& text) {
    // The terminator is a byte already zero in the caller's event, so the event must start zeroed.
    // A 70-byte text in a 64-byte field keeps its first 63 bytes.
    std::memcpy(field, text.data(),  // NOLINT(bugprone-not-null-terminated-result): zeroed
                std::min(text.size(), size - 1));
}

// Milliseconds from now until deadline, rounded up (so that a wait does not wake just before
// it and spin), and at most INT_MAX.
std::uint32_t MsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto now = std::chrono::steady_clock::now();
    if (deadline <= now) {
        return 0;
    }
    // With 0.2 ms left this gives 1. Truncation would give 0, which Serve takes as the deadline
    // having passed.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return static_cast<std::uint32_t>(std::min<long long>(left, INT_MAX));
}

}  // namespace

CUhidBootloader::CUhidBootloader(int kernelFd, SimDevice& device)
    : m_fd(kernelFd), m_device(device) {}

CUhidBootloader::~CUhidBootloader() {
    Destroy();
}

// Writes one whole event. An interrupted write is repeated; a short one is not continued, because
// the rest would be read as a new event, so it fails with EIO.
bool CUhidBootloader::Send(const void* event, std::size_t size) {
    for (;;) {
        const ssize_t written = write(m_fd, event, size);
        if (written == static_cast<ssize_t>(size)) {
            return true;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        m_error = written < 0 ? errno : EIO;
        return false;
    }
}

bool CUhidBootloader::Create(const UhidIdentity& identity) {
    uhid_event event{};
    event.type = UHID_CREATE2;
    CopyField(event.u.create2.name, sizeof event.u.create2.name, identity.name);
    CopyField(event.u.create2.phys, sizeof event.u.create2.phys,
              std::string("zelvor-uhid-bootloader"));
    CopyField(event.u.create2.uniq, sizeof event.u.create2.uniq, identity.uniq);
    // A longer descriptor is cut to the event's array, which keeps the copy below in bounds.
    const std::size_t size = std::min(identity.descriptor.size(), sizeof event.u.create2.rd_data);
    event.u.create2.rd_size = static_cast<std::uint16_t>(size);
    std::memcpy(event.u.create2.rd_data, identity.descriptor.data(), size);
    event.u.create2.bus = BUS_USB;
    event.u.create2.vendor = static_cast<std::uint32_t>(identity.vendorId);
    event.u.create2.product = static_cast<std::uint32_t>(identity.productId);
    if (!Send(&event, sizeof event)) {
        return false;
    }
    // Set only after the write succeeded, so that Destroy sends nothing for a device that was
    // never created.
    m_created = true;
    return true;
}

bool CUhidBootloader::Destroy() {
    if (!m_created) {
        return true;
    }
    // Cleared before the write, so a failed UHID_DESTROY is not tried again by a later call or the
    // destructor.
    m_created = false;
    uhid_event event{};
    event.type = UHID_DESTROY;
    return Send(&event, sizeof event);
}

void CUhidBootloader::TakeOutput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t report[kReportSize];
    if (size == kReportSize) {
        std::memcpy(report, data, kReportSize);
    } else if (size == kReportDataSize) {
        report[0] = kReportId;
        std::memcpy(report + 1, data, kReportDataSize);
        ++m_counts.reportIdRestored;
    } else {
        ++m_counts.outputIgnored;
        return;
    }
    ++m_counts.outputReports;
    // False when the model has just been unplugged: Serve sees that and destroys the device.
    m_device.TakeOutputReport(report);
}

bool CUhidBootloader::HandleEvent() {
    uhid_event event{};
    const ssize_t got = read(m_fd, &event, sizeof event);
    if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) {
            // Nothing was read, which is no failure: Serve goes round and polls again.
            return true;
        }
        m_error = errno;
        return false;
    }
    if (got == 0) {
        m_error = EPIPE;  // the kernel side is gone (only a socket pair in tests does this)
        return false;
    }
    switch (event.type) {
        case UHID_START:
            m_counts.started = true;
            break;
        case UHID_STOP:
            m_counts.started = false;
            break;
        case UHID_OPEN:
            ++m_counts.opens;
            break;
        case UHID_OUTPUT:
            if (event.u.output.rtype == UHID_OUTPUT_REPORT) {
                TakeOutput(event.u.output.data, event.u.output.size);
            } else {
                ++m_counts.outputIgnored;
            }
            break;
        case UHID_GET_REPORT: {
            ++m_counts.reportRequests;
            uhid_event reply{};
            reply.type = UHID_GET_REPORT_REPLY;
            // The kernel pairs a reply with its waiting request by this id, so it is copied back
            // unchanged.
            reply.u.get_report_reply.id = event.u.get_report.id;
            reply.u.get_report_reply.err = EIO;
            return Send(&reply, sizeof reply);
        }
        case UHID_SET_REPORT: {
            ++m_counts.reportRequests;
            uhid_event reply{};
            reply.type = UHID_SET_REPORT_REPLY;
            reply.u.set_report_reply.id = event.u.set_report.id;
            reply.u.set_report_reply.err = EIO;
            return Send(&reply, sizeof reply);
        }
        default:
            break;  // UHID_CLOSE and anything newer: nothing to do
    }
    return true;
}

bool CUhidBootloader::PushDueReports(std::uint32_t& dueInMs) {
    uhid_event event{};
    event.type = UHID_INPUT2;
    event.u.input2.size = kReportDataSize;
    // The model writes each report straight into the event, which is reused for the next one. The
    // call that yields no report ends the loop, and its dueInMs is what Serve uses for its wait.
    while (m_device.PollInputReport(event.u.input2.data, dueInMs) == kReportDataSize) {
        if (!Send(&event, sizeof event)) {
            return false;
        }
        ++m_counts.inputReports;
    }
    return true;
}

void CUhidBootloader::Report(const RequestSink& onRequest) {
    for (const SimRequestRecord& record : m_device.RequestLog(m_requestsSeen)) {
        // Advances even without a sink, so each record is passed over once and the next call
        // starts after it.
        ++m_requestsSeen;
        if (onRequest) {
            onRequest(record);
        }
    }
}

// Returning Stopped or Deadline leaves the uhid device in place; the caller or the destructor
// removes it.
UhidEnd CUhidBootloader::Serve(int stopFd, std::chrono::steady_clock::time_point deadline,
                               const RequestSink& onRequest) {
    for (;;) {
        std::uint32_t dueInMs = SimDevice::kNothingQueued;
        if (!PushDueReports(dueInMs)) {
            return UhidEnd::KernelError;
        }
        if (!m_device.IsPresent()) {
            Destroy();
            return UhidEnd::Unplugged;
        }
        const std::uint32_t untilDeadline = MsUntil(deadline);
        if (untilDeadline == 0) {
            return UhidEnd::Deadline;
        }
        // Sleeps until the nearer of the two times: a report due in 3 ms and a deadline 1000 ms
        // away give 3. A cut-off long wait just starts another round.
        const std::uint32_t waitMs = std::min(dueInMs, untilDeadline);
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        const int ready =
            poll(fds, stopFd >= 0 ? 2 : 1, waitMs > INT_MAX ? -1 : static_cast<int>(waitMs));
        if (ready < 0) {
            if (errno == EINTR) {
                // A signal handler ran; the next round works out the remaining wait afresh.
                continue;
            }
            m_error = errno;
            return UhidEnd::KernelError;
        }
        // Looked at before the kernel's descriptor, so a stop request wins when both are ready.
        if (stopFd >= 0 && fds[1].revents != 0) {
            return UhidEnd::Stopped;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            if (!HandleEvent()) {
                return UhidEnd::KernelError;
            }
            // Request frames enter the model only through HandleEvent, so looking for new records
            // here reports them at once.
            Report(onRequest);
        } else if (fds[0].revents != 0) {
            // An error or hang-up with nothing left to read. It would make every later poll return
            // at once, so the loop ends here.
            m_error = EPIPE;
            return UhidEnd::KernelError;
        }
    }
}
