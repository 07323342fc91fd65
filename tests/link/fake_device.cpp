/*
 * Stands in for a HID bootloader: a channel's Find picks up the device plugged in last, its writes
 * reach FakeDevice::Write, which asks the script for a reply, and its reads reach
 * FakeDevice::Read, which hands out the queued reports. Read moves the shared test clock forward
 * instead of waiting in real time. The channel only borrows the device, which must outlive its use
 * there.
 */
#include "tests/link/fake_device.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "hid/hid_channel.h"
#include "link/boot_settings.h"

namespace {

FakeDevice* g_plugged = nullptr;

// Starts behind the SOH and ends at the first EOT that no DLE precedes: 01 10 01 21 10 10 04 gives
// 01 21 10.
Bytes Unescape(const Bytes& frame) {
    Bytes message;
    bool escape = false;
    for (std::size_t i = 1; i < frame.size(); ++i) {
        if (escape) {
            message.push_back(frame[i]);
            escape = false;
        } else if (frame[i] == 0x10) {
            escape = true;
        } else if (frame[i] == 0x04) {
            break;
        } else {
            message.push_back(frame[i]);
        }
    }
    return message;
}

}  // namespace

FakeDevice::FakeDevice(VirtualClock& clock, Script script)
    : m_clock(clock), m_script(std::move(script)) {
    g_plugged = this;
}

FakeDevice::~FakeDevice() {
    // A device built later may have taken the place, and this one must not unplug it.
    if (g_plugged == this) g_plugged = nullptr;
}

std::vector<FakeWrite> FakeDevice::Writes() {
    std::lock_guard lock(m_mutex);
    return m_writes;
}

std::size_t FakeDevice::ReportsRead() {
    std::lock_guard lock(m_mutex);
    return m_reportsRead;
}

std::vector<std::thread::id> FakeDevice::ReaderThreads() {
    std::lock_guard lock(m_mutex);
    return m_readers;
}

void FakeDevice::SendUnasked(const Bytes& bytes, std::uint32_t delayMs) {
    std::lock_guard lock(m_mutex);
    QueueReports(FakeReply::Answer(bytes, delayMs));
}

// Call with the lock held. 130 bytes without cuts become reports of 64, 64 and 2 bytes, the last
// filled up with 0xFF. Cuts from a test must rise and lie at most 64 bytes apart, as each piece is
// copied into one report.
void FakeDevice::QueueReports(const FakeReply& reply) {
    std::vector<std::size_t> cuts = reply.cuts;
    if (cuts.empty()) {
        for (std::size_t at = 64; at < reply.bytes.size(); at += 64) cuts.push_back(at);
    }
    cuts.push_back(reply.bytes.size());
    std::size_t begin = 0;
    const std::uint32_t readyMs = m_clock.NowMs() + reply.delayMs;
    for (std::size_t end : cuts) {
        Report report{readyMs, {}};
        std::memset(report.data, 0xFF, sizeof report.data);
        std::memcpy(report.data, reply.bytes.data() + begin, end - begin);
        m_pending.push_back(report);
        begin = end;
    }
}

std::optional<std::uint32_t> FakeDevice::GoneAtMs() {
    std::lock_guard lock(m_mutex);
    return m_goneAtMs;
}

bool FakeDevice::Gone() {
    std::lock_guard lock(m_mutex);
    return m_gone;
}

void FakeDevice::GoIfDue() {
    // The signed difference keeps the comparison right when the clock wraps around.
    if (m_goneAtMs && static_cast<std::int32_t>(m_clock.NowMs() - *m_goneAtMs) >= 0) {
        m_gone = true;
        m_pending.clear();
    }
}

int FakeDevice::Write(const std::uint8_t* data, int length) {
    std::lock_guard lock(m_mutex);
    FakeWrite write{m_writes.size(), m_clock.NowMs(), Bytes(data, data + length), {}};
    write.message = Unescape(write.frame);
    // Logged before the departure check, so a write that fails is in the log too.
    m_writes.push_back(write);
    GoIfDue();
    if (m_gone) return 0;
    // The script runs under the lock, so it must not call back into the device.
    const FakeReply reply = m_script(write);
    switch (reply.kind) {
        case FakeReply::Kind::Gone:
            m_goneAtMs = write.timeMs + reply.delayMs;
            // Without a delay the device is gone at once and this same write fails.
            GoIfDue();
            return m_gone ? 0 : 1;
        case FakeReply::Kind::Answer:
            QueueReports(reply);
            break;
        case FakeReply::Kind::Silence:
            break;
    }
    return 1;
}

int FakeDevice::Read(std::uint8_t* destination) {
    std::unique_lock lock(m_mutex);
    if (std::find(m_readers.begin(), m_readers.end(), std::this_thread::get_id()) ==
        m_readers.end()) {
        m_readers.push_back(std::this_thread::get_id());
    }
    GoIfDue();
    if (m_gone) return 0;  // an unplugged device fails at once
    const std::uint32_t now = m_clock.NowMs();
    // Wrap-safe: a report is due when the time since it became ready is "non-negative".
    const auto waitFor = [now](std::uint32_t readyMs) {
        return static_cast<std::int32_t>(readyMs - now);
    };
    // A read that is waiting when the device goes fails then.
    const std::int32_t untilGone = m_goneAtMs ? waitFor(*m_goneAtMs) : INT32_MAX;
    const std::int32_t untilReport =
        m_pending.empty() ? INT32_MAX : waitFor(m_pending.front().readyMs);
    // A departure wins only if it comes first: gone in 50 ms with a report due in 80 ends the read
    // after 50, while a tie still delivers the report.
    if (untilGone <= 100 && untilGone < untilReport) {
        m_clock.Advance(static_cast<std::uint32_t>(untilGone));
        GoIfDue();
        return 0;
    }
    // With a report due in 130 ms, this read uses up 100 and returns nothing; the next one waits
    // the other 30.
    if (untilReport > 100) {
        m_clock.Advance(100);
        return 0;
    }
    // An overdue report has a negative wait, which must not reach the unsigned Advance.
    if (untilReport > 0) m_clock.Advance(static_cast<std::uint32_t>(untilReport));
    std::memcpy(destination, m_pending.front().data, 64);
    m_pending.pop_front();
    ++m_reportsRead;
    return 64;
}

// --- The test executable's CHidChannel backend ---------------------------------------------

struct CHidChannel::Backend {
    FakeDevice* device = nullptr;
};

CHidChannel::CHidChannel() : m_backend(std::make_unique<Backend>()) {}

CHidChannel::~CHidChannel() = default;

int CHidChannel::Find(int vendorId, int productId, void*) {
    Close();
    if (g_plugged == nullptr || vendorId != kBootVendorId || productId != kBootProductId) return 0;
    m_backend->device = g_plugged;
    return 1;
}

int CHidChannel::IsOpen() const {
    return m_backend->device != nullptr ? 1 : 0;
}

void CHidChannel::Close() {
    m_backend->device = nullptr;
}

int CHidChannel::Write(const std::uint8_t* data, int length) {
    if (m_backend->device == nullptr || length <= 0) return 0;
    return m_backend->device->Write(data, length);
}

int CHidChannel::ReadReport(std::uint8_t* destination, int capacity) {
    // Read copies a full 64 bytes without knowing the capacity.
    if (m_backend->device == nullptr || capacity < 64) return 0;
    return m_backend->device->Read(destination);
}

bool CHidChannel::DeviceGone() const {
    // A closed channel answers false, so the question has to come before Close.
    return m_backend->device != nullptr && m_backend->device->Gone();
}
