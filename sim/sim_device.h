#pragma once
// A simulated bootloader device: a model of the peer that the updater talks to, good enough to
// run and test a whole update without hardware. It is written independently of the host code
// that it checks: it deframes requests and frames answers itself and interprets hex records
// itself.
//
// Use: construct a SimDevice on a clock (a VirtualClock for tests, the system clock for the
// -sim programs and the benchmark), set its options, Plug() it in with a vendor and product
// ID; the simulated CHidChannel backend (hid_channel_sim.cpp) then finds it. The device must
// outlive every channel that found it: declare it before the link that uses it.
//
// What it models:
// - Reports: 65-byte output reports whose byte 0 must be report ID 0 (others are ignored);
//   request frames reassembled across any number of reports, bytes outside a frame (the 0xFF
//   filler after EOT) disregarded, frames of up to 1000 bytes. Answers: one frame per request,
//   spread over as many 64-byte input reports as it needs, 0xFF after its EOT.
// - Flash 0x9D000000..0x9D4FFFFF (5 MiB). Erase sets it to 0xFF. Programming can only clear
//   bits (new = old AND data), so a missing erase shows in the CRC. Records are applied by
//   type: extended linear address (value << 16), extended segment address (value << 8, as this
//   bootloader family does), bit 31 set on every data address, data at or above 0x9FC00000
//   (boot flash) dropped, data outside the flash window not written, any other record type
//   resets both bases. The bases persist across program requests (a file's records are split
//   over many requests); an erase starts a new session with both bases 0.
// - A program request is checked whole before anything is written: a record that runs past
//   the payload, or whose checksum byte does not make its bytes sum to 0, makes the device
//   ignore the entire request: it writes nothing and does not answer, so the host's retries
//   run out and the update fails instead of leaving half-written data behind.
// - CRC request: Crc16 over the range it names (start and length, least significant byte
//   first); bytes outside the flash read 0xFF. A range longer than 16 MiB gets no answer.
// - Version request: answers major and minor (default 1.4). BOOT_CMD_SILENT and unknown
//   codes get no answer.
// - Timing (settable): a full-speed interrupt endpoint moves one 64-byte report per
//   millisecond in each direction (a write of k reports takes k ms; an answer's reports become
//   readable one per ms); erase takes 400 ms; programming 20 us per byte written. The device
//   works on one request at a time, in order of arrival. It adds up the floor of everything it
//   was asked to do (bus time of every report plus erase and programming time).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "link/boot_settings.h"
#include "link/link_platform.h"

struct SimTiming {
    std::uint32_t reportIntervalMs = 1;      // per 64-byte report, in each direction
    std::uint32_t eraseMs = 400;             // whole flash
    std::uint32_t programNsPerByte = 20000;  // per data byte written into the flash
};

// What becomes of one request frame and its answer, as a fault plan draws it (SimFaults::plan).
// The faults combine; the default is a clean answer.
struct SimFrameFault {
    // The frame is lost on its way in: the bootloader neither acts on it nor answers. It still
    // counts as an attempt of its request, as the host sent it.
    bool lostRequest = false;
    bool dropAnswer = false;   // acted on, but no answer
    bool corruptCrc = false;   // the answer's CRC is wrong
    int answerCode = -1;       // 0..255: the answer carries this command code instead
    std::uint32_t lateMs = 0;  // the answer comes this many ms later than it would
    // The answer goes out a second time, duplicateAfterMs after the first; what the device
    // answers later waits behind the copy, as behind a late answer.
    bool duplicate = false;
    std::uint32_t duplicateAfterMs = 0;
    // Shape of this answer's report stream, as the scenario-wide fields below; when set, they
    // take the place of those.
    std::vector<std::uint8_t> noiseBefore;
    std::vector<std::uint8_t> noiseAfter;
    int splitAt = 0;
};

// Faults, set per scenario. The answer faults aim at one request: the n-th request (counting
// from 1) among those with command code faultCommand (0: among all requests). A frame equal to
// the one before it is another attempt of the same request, not a new request; faultAttempts
// limits the fault to the first attempts of that request (0: every attempt).
struct SimFaults {
    bool silent = false;  // answers nothing at all (but takes and applies requests)

    std::uint8_t faultCommand = 0;
    int faultRequest = 0;  // 0: no answer fault
    int faultAttempts = 0;
    bool dropAnswer = false;   // no answer
    bool corruptCrc = false;   // the answer's CRC is wrong
    int answerCode = -1;       // 0..255: the answer carries this command code instead
    std::uint32_t lateMs = 0;  // the answer comes this many ms later than it would
    bool applyTwice = false;   // a program request is applied twice, as if delivered twice

    // Every corruptEvery-th answer the device sends (counting every answer from the first,
    // re-sends included) carries a wrong CRC. 0: none. Unlike the faults above it is not aimed
    // at one request, so it hits requests of every kind over a whole update.
    int corruptEvery = 0;

    // Every answer: noise before its SOH (in the same report stream), noise in place of the
    // 0xFF filler after its EOT, and splitAt > 0 puts exactly splitAt bytes of the frame into
    // its first report (0xFF idle bytes go before them: a frame cannot carry filler inside it,
    // so where a report boundary falls is set by what precedes the frame).
    std::vector<std::uint8_t> noiseBefore;
    std::vector<std::uint8_t> noiseAfter;
    int splitAt = 0;
    // After every answer, one more report that begins with a lone EOT (0x04, then 0xFF): a
    // host that took the answer must not take it a second time.
    bool strayEotAfterAnswer = false;

    // After this many request frames (attempts included) the device is gone: further writes
    // fail, reads deliver nothing, answers not yet read are lost. 0: never.
    int unplugAfter = 0;

    bool skipErase = false;  // answers the erase request without erasing

    // Faults drawn for every request frame: called for each frame with a good CRC, with its
    // command code, its request number among that command's requests and its attempt (as in
    // SimRequestRecord), under the device's lock, so it must not call the device. Its fault
    // comes on top of those above. Empty: no plan.
    std::function<SimFrameFault(std::uint8_t command, int request, int attempt)> plan;
};

struct SimOptions {
    std::uint8_t versionMajor = 1;
    std::uint8_t versionMinor = 4;
    std::uint8_t initialFill = 0xFF;  // what the flash holds before the first erase
    SimTiming timing;
    SimFaults faults;
};

// What happened to one request frame the device took.
enum class SimAnswer : std::uint8_t {
    Answered,  // an answer was queued (possibly faulty: corrupt, late, wrong code)
    Dropped,   // an answer fault or silence swallowed it
    None,      // the command gets no answer (BOOT_CMD_SILENT, unknown codes)
    Rejected,  // malformed: bad frame CRC, bad record, short payload; no answer
    Lost,      // lost on its way in (a plan's lostRequest): not acted on, no answer
};

struct SimRequestRecord {
    std::uint32_t timeMs;  // on the device's clock, when the frame's last report arrived
    std::uint8_t command;  // the message's first byte
    int request;           // 1-based number among requests of this command code
    int attempt;           // 1 for the first frame, 2.. for identical re-sends
    int frameBytes;        // SOH to EOT inclusive
    SimAnswer answer;
    int records = 0;       // hex records carried by a program request
    bool crcGood = false;  // the frame's CRC matched its message (request and attempt are
                           // 0 when it did not: a damaged frame is no request)
};

struct SimStats {
    std::uint64_t outputReports = 0;  // taken from the host (filler-only reports included)
    std::uint64_t inputReports = 0;   // queued towards the host
    std::uint64_t erases = 0;
    std::uint64_t recordsApplied = 0;
    std::uint64_t bytesProgrammed = 0;    // data bytes written into the flash
    std::uint64_t bytesOutsideFlash = 0;  // data bytes below 0x9FC00000 outside the window
    std::uint64_t bytesBootFlash = 0;     // data bytes at or above 0x9FC00000, dropped
    std::uint64_t floorUs = 0;            // bus time of every report + erase + programming time
};

class SimDevice {
public:
    static constexpr std::uint32_t kFlashBase = 0x9D000000;
    static constexpr std::uint32_t kFlashSize = 0x500000;
    static constexpr std::uint32_t kBootFlashFrom = 0x9FC00000;
    static constexpr int kMaxRequestFrame = 1000;
    static constexpr int kReadWaitMs = 100;

    explicit SimDevice(IClock& clock = SystemClock(), const SimOptions& options = {});
    ~SimDevice();  // unplugs
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    // The bus: a plugged device is found by the simulated CHidChannel::Find (the first
    // plugged device with the identity wins). Unplug while a channel holds it makes that
    // channel's writes fail and its reads deliver nothing.
    void Plug(int vendorId = kBootVendorId, int productId = kBootProductId);
    void Unplug();
    bool IsPresent() const;
    // When it was last unplugged, on its clock; false while it has never been.
    bool UnpluggedAt(std::uint32_t& ms) const;

    // Settings; thread-safe, but meant to be set before a run.
    void SetOptions(const SimOptions& options);
    SimOptions Options() const;

    // Inspection, thread-safe at any time.
    // The records of the request frames taken, in order, from the from-th on (0: all of them).
    std::vector<SimRequestRecord> RequestLog(std::size_t from = 0) const;
    // The message (command and payload, without its CRC) of the last good request frame with
    // this command code; empty when none came.
    std::vector<std::uint8_t> LastRequest(std::uint8_t command) const;
    SimStats Stats() const;
    // Copies count bytes of the device's memory from address on; outside the flash: 0xFF.
    void ReadMemory(std::uint32_t address, std::uint8_t* destination, std::uint32_t count) const;
    // Writes flash bytes directly (old contents for a test); outside the flash: ignored.
    void PokeMemory(std::uint32_t address, const std::uint8_t* data, std::uint32_t count);

    // Host side, for the simulated channel backend (the link's worker thread).
    // Takes one 65-byte output report; blocks for the report's bus time on the clock. False
    // when the device is gone.
    bool TakeOutputReport(const std::uint8_t* report);
    // Waits at most 100 ms on the clock for the next input report: 64 data bytes into
    // destination and 64, or 0 with destination untouched.
    int GiveInputReport(std::uint8_t* destination);

    // For a transport that pushes input reports to the host (uhid) instead of being read:
    // never waits. Returns 64 with the next report's data in destination when it is due on
    // the clock; otherwise 0, destination untouched, and dueInMs set to the time until the
    // next queued report is due, or kNothingQueued when none is (or the device is gone).
    // Reports queue only while a request is taken, so after TakeOutputReport is the time to
    // look again.
    static constexpr std::uint32_t kNothingQueued = 0xFFFFFFFF;
    int PollInputReport(std::uint8_t* destination, std::uint32_t& dueInMs);

    struct State;  // the model's state, guarded by one mutex (sim_device.cpp)

private:
    IClock& m_clock;
    std::unique_ptr<State> m_state;
};

// The registry of plugged devices that the simulated backend searches.
SimDevice* FindPluggedSimDevice(int vendorId, int productId);
