// The CHidChannel backend of the -sim programs and the end-to-end tests: the "interface" is a
// SimDevice plugged into the simulated bus. Reports cross exactly as with a real device:
// 65-byte output reports built by hid_report.h (a Write gives up at the first report the
// device does not take), 64 data bytes per input report.
//
// A device unplugged while open (SimDevice::Unplug, SimFaults::unplugAfter) is reported gone by
// the read or write that finds it so, as the system reports a USB device pulled out.
//
// No device lock: the simulated bus lives in one process, and no other updater can reach its
// devices. A failed search says why as a real one does: nothing with the identity is plugged.

#include "hid/find_failure.h"
#include "hid/hid_channel.h"
#include "hid/hid_report.h"
#include "sim/sim_device.h"

struct CHidChannel::Backend {
    SimDevice* device = nullptr;
    bool gone = false;  // a read or write found the device unplugged

    // After a failed read or write: was it because the device is gone?
    void NoteFailure() { gone = !device->IsPresent(); }
};

CHidChannel::CHidChannel() : m_backend(std::make_unique<Backend>()) {}

CHidChannel::~CHidChannel() {
    Close();
}

int CHidChannel::Find(int vendorId, int productId, void* /*window: no notifications here*/) {
    Close();
    m_backend->device = FindPluggedSimDevice(vendorId, productId);
    m_failureReason =
        m_backend->device != nullptr ? std::string() : NotAttachedText(vendorId, productId);
    return m_backend->device != nullptr ? 1 : 0;
}

int CHidChannel::IsOpen() const {
    return m_backend->device != nullptr ? 1 : 0;
}

void CHidChannel::Close() {
    m_backend->device = nullptr;
    m_backend->gone = false;
}

int CHidChannel::Write(const std::uint8_t* data, int length) {
    SimDevice* device = m_backend->device;
    if (device == nullptr || length <= 0) {
        return 0;
    }
    const bool written = WriteAsReports(data, length, [device](const std::uint8_t* report) {
        return device->TakeOutputReport(report);
    });
    if (!written) m_backend->NoteFailure();
    return written ? 1 : 0;
}

int CHidChannel::ReadReport(std::uint8_t* destination, int capacity) {
    SimDevice* device = m_backend->device;
    if (device == nullptr || capacity < kReportDataSize) {
        return 0;
    }
    const int count = device->GiveInputReport(destination);
    if (count == 0) m_backend->NoteFailure();
    return count;
}

bool CHidChannel::DeviceGone() const {
    return m_backend->gone;
}
