// The CHidChannel backend of the -sim programs and the end-to-end tests: the "interfaces" are
// the SimDevices plugged into the simulated bus of the channel's context. Reports cross
// exactly as with a real device: 65-byte output reports built by hid_report.h (a Write gives
// up at the first report the device does not take), 64 data bytes per input report.
//
// A device unplugged while open (SimDevice::Unplug, SimFaults::unplugAfter) is reported gone by
// the read or write that finds it so, as the system reports a USB device pulled out.
//
// No device lock: the simulated bus lives in one process, and no other updater can reach its
// devices; instead the bus marks a device opened while a channel has it, so that two board
// runs of one process never share one. A failed search says why as a real one does.

#include "hid/find_failure.h"
#include "hid/hid_channel.h"
#include "hid/hid_report.h"
#include "sim/sim_device.h"
#include "sim/sim_hid_context.h"

struct CHidContext::Backend {
    CSimBus* bus = nullptr;  // null: the default context, an empty bus
};

struct CHidChannel::Backend {
    SimDevice* device = nullptr;
    CSimBus* bus = nullptr;
    std::string path;
    bool gone = false;  // a read or write found the device unplugged

    // After a failed read or write: was it because the device is gone?
    void NoteFailure() { gone = !device->IsPresent(); }
};

CHidContext::CHidContext() : m_backend(std::make_shared<Backend>()) {}

CHidContext::CHidContext(std::shared_ptr<Backend> backend) : m_backend(std::move(backend)) {}

CHidContext::~CHidContext() = default;

std::vector<BootloaderInfo> CHidContext::List(int vendorId, int productId,
                                              CFindFailure* /*failure: nothing can fail*/) const {
    return m_backend->bus != nullptr ? m_backend->bus->List(vendorId, productId)
                                     : std::vector<BootloaderInfo>();
}

CHidContext SimHidContext(CSimBus& bus) {
    auto backend = std::make_shared<CHidContext::Backend>();
    backend->bus = &bus;
    return CHidContext(std::move(backend));
}

CHidChannel::CHidChannel(CHidContext context)
    : m_context(std::move(context)), m_backend(std::make_unique<Backend>()) {}

CHidChannel::~CHidChannel() {
    Close();
}

bool CHidChannel::OpenOne(const BootloaderInfo& board, CFindFailure& failure) {
    CSimBus* bus = m_context.State().bus;
    if (bus == nullptr) return false;
    bool inUse = false;
    SimDevice* device = bus->Open(board.path, inUse);
    if (device == nullptr) {
        if (inUse) failure.NoteInUse(board.path);
        return false;
    }
    m_backend->device = device;
    m_backend->bus = bus;
    m_backend->path = board.path;
    return true;
}

int CHidChannel::IsOpen() const {
    return m_backend->device != nullptr ? 1 : 0;
}

void CHidChannel::Close() {
    if (m_backend->device != nullptr) m_backend->bus->Close(m_backend->path);
    m_backend->device = nullptr;
    m_backend->bus = nullptr;
    m_backend->path.clear();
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
