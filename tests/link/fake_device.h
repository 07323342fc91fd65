#pragma once
// A scripted bootloader for the link's tests. fake_device.cpp is also the CHidChannel backend
// of the test executable: the link finds this device, and for every frame that the link
// writes, the test's script says what comes back: an answer (split over reports wherever the
// test likes, with noise, after a delay on the test clock), silence, or that the device is
// gone. A report read waits on the test clock as the real one waits up to 100 ms.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "sim/virtual_clock.h"
#include "tests/link/frame_builder.h"

using Bytes = std::vector<std::uint8_t>;

struct FakeReply {
    enum class Kind { Answer, Silence, Gone };
    Kind kind = Kind::Silence;
    Bytes bytes;                    // what the device sends back
    std::uint32_t delayMs = 0;      // until its first report can be read, from the write
    std::vector<std::size_t> cuts;  // report boundaries inside bytes; none: every 64 bytes

    static FakeReply Silence() { return {}; }
    // Unplugged: at the write itself (it fails), or delayMs after a write that went through.
    static FakeReply Gone(std::uint32_t delayMs = 0) { return {Kind::Gone, {}, delayMs, {}}; }
    static FakeReply Answer(Bytes bytes, std::uint32_t delayMs = 0,
                            std::vector<std::size_t> cuts = {}) {
        return {Kind::Answer, std::move(bytes), delayMs, std::move(cuts)};
    }
};

struct FakeWrite {
    std::size_t index;     // 0 for the first frame written
    std::uint32_t timeMs;  // clock at the write
    Bytes frame;           // as written
    Bytes message;         // the frame's message with its escapes removed (CRC included)
};

class FakeDevice {
public:
    using Script = std::function<FakeReply(const FakeWrite&)>;

    // Plugs the device in: the next CHidChannel::Find for the bootloader's identity opens it.
    FakeDevice(VirtualClock& clock, Script script);
    ~FakeDevice();
    FakeDevice(const FakeDevice&) = delete;
    FakeDevice& operator=(const FakeDevice&) = delete;

    std::vector<FakeWrite> Writes();
    std::size_t ReportsRead();
    std::vector<std::thread::id> ReaderThreads();  // each thread that read, once
    // Bytes the device sends without being asked, readable delayMs from now.
    void SendUnasked(const Bytes& bytes, std::uint32_t delayMs = 0);
    // When the device went, on the test clock; none while it is there.
    std::optional<std::uint32_t> GoneAtMs();

    // The channel's side. Gone: the system has said the device is gone (a failed write or
    // read of a device that went).
    int Write(const std::uint8_t* data, int length);
    int Read(std::uint8_t* destination);
    bool Gone();

private:
    struct Report {
        std::uint32_t readyMs;
        std::uint8_t data[64];
    };
    void QueueReports(const FakeReply& reply);
    void GoIfDue();  // under the lock

    VirtualClock& m_clock;
    Script m_script;
    std::mutex m_mutex;
    bool m_gone = false;
    std::optional<std::uint32_t> m_goneAtMs;  // set by a Gone reply; gone from then on
    std::vector<FakeWrite> m_writes;
    std::deque<Report> m_pending;
    std::size_t m_reportsRead = 0;
    std::vector<std::thread::id> m_readers;
};
