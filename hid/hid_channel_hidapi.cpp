// CHidChannel and CHidContext on hidapi's hidraw backend (Linux).
//
// Listing: hid_enumerate lists the system's hidraw interfaces in its scan order; each entry
// whose vendor and product ID equal the arguments and whose reports are the bootloader's (64
// bytes each way, by the report descriptor that sysfs gives: another interface of the same
// device shares its identity) is one bootloader; an interface passed over is noted as the
// reason for a search that finds nothing else. hidapi lists one entry per top-level usage, so
// one interface can appear several times under one path: each path is listed once. Its serial comes
// from hidapi, its location from the sysfs path of the hidraw node (usb_port_chain.h), and whether
// another updater holds it from trying its device lock. Opening takes the device lock before the
// node is opened, so a second updater never even reads the first one's answers. One hid_device
// serves both directions (hidraw has no separate overlapped handle), in blocking mode.
//
// Why nothing opened (FailureReason): hid_open_path leaves open(2)'s errno in place when it
// fails (hidapi 0.13.1, checked by the tests), which tells missing permission on the node
// (EACCES: no udev rule) from other failures.
//
// Time bounds, which the link relies on to stop its worker:
// - ReadReport waits at most 100 ms (hid_read_timeout); a device that is gone fails at once,
//   and so does every write, which DeviceGone then reports.
// - A report write is synchronous: the kernel hands it to the device or gives up after its
//   USB time-out of 5 s (ETIMEDOUT); an unplugged device fails at once (ENODEV). A Write
//   gives up at the first report that fails, so it takes at most one report's 5 s on a device
//   that has stopped taking reports (not 5 s for each of a frame's up to 16 reports).
//
// hidapi's init, enumerate, open and close are not thread-safe: they run on the window thread
// only (see hid_channel.h); reads and writes run on the worker while the device is open.
// Each context starts hidapi when it is made (hid_init does its work once, and returns at once
// after that): nothing of ours is process-wide.

#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hid/device_lock.h"
#include "hid/find_failure.h"
#include "hid/hid_channel.h"
#include "hid/hid_report.h"
#include "hid/report_descriptor.h"
#include "hid/usb_port_chain.h"
#include "text/utf8_from_utf16.h"

struct CHidContext::Backend {
    bool ready = hid_init() == 0;  // hidapi started
};

struct CHidChannel::Backend {
    hid_device* device = nullptr;
    CDeviceLock lock;   // held while device is open
    bool gone = false;  // a read or write found the device removed
};

namespace {

bool IsUsbId(int value) {
    return value >= 0 && value <= 0xFFFF;
}

// "/dev/hidraw3" -> the port chain of /sys/class/hidraw/hidraw3/device.
std::string LocationOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string node = slash == std::string::npos ? path : path.substr(slash + 1);
    char resolved[PATH_MAX];
    const std::string link = "/sys/class/hidraw/" + node + "/device";
    if (realpath(link.c_str(), resolved) == nullptr) return kUnknownLocation;
    return UsbPortChain(resolved);
}

// The report sizes of the hidraw interface at path (/dev/hidrawN) by its report descriptor,
// which sysfs gives to every user (the node itself may be closed to this one: that is told by
// opening it). False when there is no such file or it does not parse: the interface is then
// listed as it would have been without this look.
bool ReadReportSizes(const std::string& path, HidReportSizes& sizes) {
    const std::string node = path.substr(path.rfind('/') + 1);
    const std::string file = "/sys/class/hidraw/" + node + "/device/report_descriptor";
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    std::uint8_t descriptor[4096];  // the kernel's HID_MAX_DESCRIPTOR_SIZE
    std::size_t length = 0;
    ssize_t got = 0;
    while (length < sizeof descriptor &&
           (got = read(fd, descriptor + length, sizeof descriptor - length)) > 0) {
        length += static_cast<std::size_t>(got);
    }
    close(fd);
    return got >= 0 && ParseReportSizes(descriptor, length, sizes);
}

// Another updater holds the board's device lock (the socket name or the node's flock): the
// lock is taken and given up at once, so the look holds nothing.
bool HeldByAnother(const std::string& path) {
    CDeviceLock probe;
    return probe.Take(path) == DeviceLockResult::InUse;
}  // a lock taken by the probe is given up here

}  // namespace

CHidContext::CHidContext() : m_backend(std::make_shared<Backend>()) {}

CHidContext::CHidContext(std::shared_ptr<Backend> backend) : m_backend(std::move(backend)) {}

CHidContext::~CHidContext() = default;

std::vector<BootloaderInfo> CHidContext::List(int vendorId, int productId,
                                              CFindFailure* failure) const {
    std::vector<BootloaderInfo> boards;
    if (!IsUsbId(vendorId) || !IsUsbId(productId)) return boards;
    if (!m_backend->ready) {
        if (failure != nullptr) {
            failure->Note(CFindFailure::Kind::Failed, "The HID library (hidapi) cannot be started");
        }
        return boards;
    }
    const auto vendor = static_cast<unsigned short>(vendorId);
    const auto product = static_cast<unsigned short>(productId);
    // hid_enumerate(0, 0) lists everything, so the IDs are compared again below.
    hid_device_info* list = hid_enumerate(vendor, product);
    std::vector<std::string> seen;  // hidapi lists an interface once per top-level usage
    for (hid_device_info* entry = list; entry != nullptr; entry = entry->next) {
        if (entry->vendor_id != vendor || entry->product_id != product || entry->path == nullptr) {
            continue;
        }
        const std::string path(entry->path);
        bool listed = false;
        for (const std::string& known : seen) listed = listed || known == path;
        if (listed) continue;
        seen.push_back(path);
        HidReportSizes sizes;
        if (ReadReportSizes(path, sizes) && !HasBootloaderReports(sizes)) {
            // Another interface of the device (its identity, not its reports): no board, but
            // the reason when nothing else is found.
            if (failure != nullptr) {
                failure->NoteNotBootloader(path, sizes.inputBytes, sizes.outputBytes);
            }
            continue;
        }
        BootloaderInfo board;
        board.path = path;
        // hidapi leaves the serial null when the device has none.
        if (entry->serial_number != nullptr) board.serial = Utf8FromWide(entry->serial_number);
        board.location = LocationOf(path);
        board.inUse = HeldByAnother(path);
        boards.push_back(std::move(board));
    }
    hid_free_enumeration(list);
    return boards;
}

CHidChannel::CHidChannel(CHidContext context)
    : m_context(std::move(context)), m_backend(std::make_unique<Backend>()) {}

CHidChannel::~CHidChannel() {
    Close();
}

bool CHidChannel::OpenOne(const BootloaderInfo& board, CFindFailure& failure) {
    const char* path = board.path.c_str();
    if (!m_context.State().ready) {
        failure.Note(CFindFailure::Kind::Failed, "The HID library (hidapi) cannot be started");
        return false;
    }
    CDeviceLock taken;
    switch (taken.Take(path)) {
        case DeviceLockResult::Taken:
            break;
        case DeviceLockResult::InUse:
            failure.NoteInUse(path);
            return false;
        case DeviceLockResult::Failed:
            failure.NoteOpenError(path, taken.Error());
            return false;
    }
    errno = 0;
    hid_device* opened = hid_open_path(path);
    if (opened == nullptr) {
        // No access (see the udev rule in packaging/) or gone: not a match, and its lock is
        // given up on return. errno is read before anything else can change it.
        const int error = errno;
        failure.NoteOpenError(path, error);
        return false;
    }
    hid_set_nonblocking(opened, 0);
    m_backend->device = opened;
    m_backend->lock = std::move(taken);
    return true;
}

int CHidChannel::IsOpen() const {
    return m_backend->device != nullptr ? 1 : 0;
}

void CHidChannel::Close() {
    if (m_backend->device != nullptr) {
        hid_close(m_backend->device);
        m_backend->device = nullptr;
    }
    m_backend->gone = false;
    // After the node is closed: another updater that gets the lock finds it free.
    m_backend->lock.Release();
}

int CHidChannel::Write(const std::uint8_t* data, int length) {
    hid_device* device = m_backend->device;
    if (device == nullptr || length <= 0) {
        return 0;
    }
    bool& gone = m_backend->gone;
    const bool written = WriteAsReports(data, length, [device, &gone](const std::uint8_t* report) {
        // hid_write takes the report ID in byte 0; hidraw drops the 0 of an unnumbered report
        // and sends the 64 data bytes. Only a negative result is a failure.
        errno = 0;
        if (hid_write(device, report, kReportSize) >= 0) {
            return true;
        }
        // hidraw refuses a write to a removed device with ENODEV (hidapi keeps write's errno).
        gone = errno == ENODEV;
        return false;
    });
    return written ? 1 : 0;
}

int CHidChannel::ReadReport(std::uint8_t* destination, int capacity) {
    hid_device* device = m_backend->device;
    if (device == nullptr || capacity < kReportDataSize) {
        return 0;
    }
    // Unnumbered reports come without their report ID: 64 data bytes. 0 is the time-out, -1 a
    // failure (a device that is gone); a short report is not one of the device's and is dropped.
    std::uint8_t report[kReportDataSize];
    errno = 0;
    const int got = hid_read_timeout(device, report, sizeof report, kReadTimeoutMs);
    if (got < 0) {
        // hidraw's poll raises POLLHUP and POLLERR only for a removed device, and hidapi then
        // fails without an errno of its own (it stays 0); a read of a removed device fails with
        // EIO (ENODEV too, for safety). EINTR and the like are not a removal.
        const int error = errno;
        m_backend->gone = error == 0 || error == EIO || error == ENODEV;
    }
    if (got != kReportDataSize) {
        return 0;
    }
    std::memcpy(destination, report, sizeof report);
    return kReportDataSize;
}

bool CHidChannel::DeviceGone() const {
    return m_backend->gone;
}
