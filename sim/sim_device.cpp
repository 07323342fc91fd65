#include "sim/sim_device.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "sim/sim_bus.h"
#include "sim/sim_flash.h"
#include "sim/sim_framing.h"

namespace {

constexpr std::uint8_t kCmdVersion = 1;
constexpr std::uint8_t kCmdErase = 2;
constexpr std::uint8_t kCmdProgram = 3;
constexpr std::uint8_t kCmdCrc = 4;

constexpr int kDataBytes = 64;
constexpr int kInputQueueReports = 256;
constexpr int kStreamCapacity = 4096;                // noise + frame of one answer
constexpr std::uint32_t kMaxCrcLength = 0x01000000;  // longer ranges get no answer

// Wrap-safe "the later of two tick counts".
std::uint32_t Later(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::int32_t>(a - b) >= 0 ? a : b;
}

std::uint32_t ReadLe32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

struct PendingReport {
    std::uint32_t readyAt;
    std::uint8_t data[kDataBytes];
};

// What the device decided about one request before the fault injection looks at it.
struct Outcome {
    SimAnswer answer = SimAnswer::None;
    std::uint8_t body[3] = {};  // command and payload of the answer
    int bodyLength = 0;
    std::uint32_t workMs = 0;  // erase or programming time
    int records = 0;           // of a program request
};

}  // namespace

struct SimDevice::State {
    explicit State(const SimOptions& initial) : options(initial), flash(initial.initialFill) {
        log.reserve(4096);
    }

    std::mutex mutex;
    SimOptions options;
    bool present = false;  // plugged in; a channel that found it may still hold it after
    bool unplugged = false;
    std::uint32_t unpluggedAtMs = 0;

    SimFlash flash;
    SimRequestDeframer deframer;

    // The last request taken, to tell a re-send from a new request.
    std::uint8_t lastMessage[SimRequestDeframer::kMaxFrameBytes] = {};
    int lastLength = -1;
    int attempt = 0;
    int requestAll = 0;        // number of the last request among all
    int requestOfCommand = 0;  // number of the last request among its command's
    int requestsByCommand[256] = {};
    int framesTaken = 0;
    int answersSent = 0;  // for SimFaults::corruptEvery

    // Timing: when the endpoints and the device's processor are next free.
    std::uint32_t outputFree = 0;
    std::uint32_t inputFree = 0;
    std::uint32_t busyUntil = 0;
    bool timeStarted = false;
    std::uint64_t programNsCarry = 0;

    std::array<PendingReport, kInputQueueReports> queue;
    int queueHead = 0;
    int queueCount = 0;

    std::vector<SimRequestRecord> log;
    std::vector<std::uint8_t> lastOfCommand[256];  // command and payload, CRC dropped
    SimStats stats;

    void GoneLocked(SimDevice* device, std::uint32_t nowMs) {
        present = false;
        queueCount = 0;
        unplugged = true;
        unpluggedAtMs = nowMs;
        SimBusUnplug(device);
    }

    void TakeFrame(std::uint32_t at);
    Outcome Process(const std::uint8_t* message, int length, bool faultHit);
    // Queues the answer's report stream; its first report leaves at `from` at the earliest.
    void QueueAnswer(const Outcome& outcome, std::uint32_t from, const SimFrameFault& fault);
    bool FaultHits(std::uint8_t command) const;
    // The plan's fault for this frame with the scenario's own faults added.
    SimFrameFault FrameFault(std::uint8_t command, bool faultHit) const;
};

SimFrameFault SimDevice::State::FrameFault(std::uint8_t command, bool faultHit) const {
    const SimFaults& faults = options.faults;
    SimFrameFault fault =
        faults.plan ? faults.plan(command, requestOfCommand, attempt) : SimFrameFault{};
    if (faultHit) {
        fault.dropAnswer = fault.dropAnswer || faults.dropAnswer;
        fault.corruptCrc = fault.corruptCrc || faults.corruptCrc;
        if (fault.answerCode < 0) {
            fault.answerCode = faults.answerCode;
        }
        fault.lateMs += faults.lateMs;
    }
    if (fault.noiseBefore.empty()) {
        fault.noiseBefore = faults.noiseBefore;
    }
    if (fault.noiseAfter.empty()) {
        fault.noiseAfter = faults.noiseAfter;
    }
    if (fault.splitAt <= 0) {
        fault.splitAt = faults.splitAt;
    }
    return fault;
}

bool SimDevice::State::FaultHits(std::uint8_t command) const {
    const SimFaults& faults = options.faults;
    if (faults.faultRequest <= 0) {
        return false;
    }
    const bool isTarget = faults.faultCommand == 0 ? requestAll == faults.faultRequest
                                                   : command == faults.faultCommand &&
                                                         requestOfCommand == faults.faultRequest;
    return isTarget && (faults.faultAttempts == 0 || attempt <= faults.faultAttempts);
}

void SimDevice::State::TakeFrame(std::uint32_t at) {
    const std::uint8_t* message = deframer.Message();
    const int length = deframer.Length();
    ++framesTaken;
    SimRequestRecord record{at,
                            length > 0 ? message[0] : std::uint8_t{0},
                            0,
                            0,
                            deframer.FrameBytes(),
                            SimAnswer::Rejected};
    const bool crcGood =
        length >= 3 && SimCrc16(0, message, static_cast<std::uint32_t>(length - 2)) ==
                           (message[length - 2] | message[length - 1] << 8);
    if (!crcGood) {
        // A damaged request is not a request: no answer, the host sends it again.
        log.push_back(record);
        return;
    }
    record.crcGood = true;

    const std::uint8_t command = message[0];
    if (length == lastLength && std::memcmp(message, lastMessage, length) == 0) {
        ++attempt;
    } else {
        attempt = 1;
        ++requestAll;
        requestOfCommand = ++requestsByCommand[command];
        std::memcpy(lastMessage, message, length);
        lastLength = length;
    }
    record.request = requestOfCommand;
    record.attempt = attempt;

    const bool faultHit = FaultHits(command);
    const SimFrameFault fault = FrameFault(command, faultHit);
    if (fault.lostRequest) {
        record.answer = SimAnswer::Lost;
        log.push_back(record);
        return;
    }
    lastOfCommand[command].assign(message, message + length - 2);
    const Outcome outcome = Process(message, length, faultHit);
    record.answer = outcome.answer;
    record.records = outcome.records;
    if (outcome.answer == SimAnswer::Answered && (options.faults.silent || fault.dropAnswer)) {
        record.answer = SimAnswer::Dropped;
    }

    // The device works on one request at a time; its work starts when the request has
    // arrived and the previous work is done, and goes on whether or not the answer is lost.
    const std::uint32_t done = Later(at, busyUntil) + outcome.workMs;
    busyUntil = done;
    if (record.answer == SimAnswer::Answered) {
        QueueAnswer(outcome, done + fault.lateMs, fault);
        if (fault.duplicate) {
            QueueAnswer(outcome, done + fault.lateMs + fault.duplicateAfterMs, fault);
        }
    }
    log.push_back(record);
}

Outcome SimDevice::State::Process(const std::uint8_t* message, int length, bool faultHit) {
    const std::uint8_t command = message[0];
    const std::uint8_t* payload = message + 1;
    const int payloadLength = length - 3;
    Outcome outcome;
    outcome.body[0] = command;
    outcome.bodyLength = 1;
    outcome.answer = SimAnswer::Answered;
    switch (command) {
        case kCmdVersion:
            outcome.body[1] = options.versionMajor;
            outcome.body[2] = options.versionMinor;
            outcome.bodyLength = 3;
            return outcome;
        case kCmdErase:
            if (!options.faults.skipErase) {
                flash.Erase();
                ++stats.erases;
            }
            outcome.workMs = options.timing.eraseMs;
            stats.floorUs += std::uint64_t{options.timing.eraseMs} * 1000;
            return outcome;
        case kCmdProgram: {
            if (!SimFlash::RecordsValid(payload, payloadLength)) {
                outcome.answer = SimAnswer::Rejected;
                return outcome;
            }
            SimProgramCounts counts;
            const int times = faultHit && options.faults.applyTwice ? 2 : 1;
            for (int i = 0; i < times; ++i) {
                flash.ApplyRecords(payload, payloadLength, counts);
            }
            outcome.records = static_cast<int>(counts.records) / times;
            stats.recordsApplied += counts.records;
            stats.bytesProgrammed += counts.bytesProgrammed;
            stats.bytesOutsideFlash += counts.bytesOutsideFlash;
            stats.bytesBootFlash += counts.bytesBootFlash;
            const std::uint64_t workNs =
                programNsCarry + counts.bytesProgrammed * options.timing.programNsPerByte;
            outcome.workMs = static_cast<std::uint32_t>(workNs / 1000000);
            programNsCarry = workNs % 1000000;
            stats.floorUs += counts.bytesProgrammed * options.timing.programNsPerByte / 1000;
            return outcome;
        }
        case kCmdCrc: {
            if (payloadLength < 8 || ReadLe32(payload + 4) > kMaxCrcLength) {
                outcome.answer = SimAnswer::Rejected;
                return outcome;
            }
            const std::uint16_t crc = flash.Crc(ReadLe32(payload), ReadLe32(payload + 4));
            outcome.body[1] = static_cast<std::uint8_t>(crc & 0xFF);
            outcome.body[2] = static_cast<std::uint8_t>(crc >> 8);
            outcome.bodyLength = 3;
            return outcome;
        }
        default:
            // BOOT_CMD_SILENT and codes this bootloader does not know: nothing to say.
            outcome.answer = SimAnswer::None;
            return outcome;
    }
}

void SimDevice::State::QueueAnswer(const Outcome& outcome, std::uint32_t from,
                                   const SimFrameFault& fault) {
    std::uint8_t message[5];
    std::memcpy(message, outcome.body, outcome.bodyLength);
    if (fault.answerCode >= 0) {
        message[0] = static_cast<std::uint8_t>(fault.answerCode);
    }
    std::uint16_t crc = SimCrc16(0, message, static_cast<std::uint32_t>(outcome.bodyLength));
    ++answersSent;
    const int every = options.faults.corruptEvery;
    if (fault.corruptCrc || (every > 0 && answersSent % every == 0)) {
        crc ^= 0x5A5A;
    }
    message[outcome.bodyLength] = static_cast<std::uint8_t>(crc & 0xFF);
    message[outcome.bodyLength + 1] = static_cast<std::uint8_t>(crc >> 8);

    std::uint8_t frame[2 * 5 + 2];
    const int frameBytes = SimEscapeFrame(message, outcome.bodyLength + 2, frame);

    // The report stream of this answer: idle bytes that put the split where asked, noise,
    // the frame, noise in place of the filler; the last report is padded with 0xFF.
    std::uint8_t stream[kStreamCapacity];
    int size = 0;
    const int before = std::min<int>(static_cast<int>(fault.noiseBefore.size()),
                                     kStreamCapacity / 2 - frameBytes - kDataBytes);
    if (fault.splitAt > 0 && fault.splitAt < frameBytes) {
        const int lead = (kDataBytes - (before + fault.splitAt) % kDataBytes) % kDataBytes;
        std::memset(stream, 0xFF, lead);
        size = lead;
    }
    std::copy_n(fault.noiseBefore.begin(), before, stream + size);
    size += before;
    std::memcpy(stream + size, frame, frameBytes);
    size += frameBytes;
    const int after = std::min<int>(static_cast<int>(fault.noiseAfter.size()),
                                    kStreamCapacity - kDataBytes - size);
    std::copy_n(fault.noiseAfter.begin(), after, stream + size);
    size += after;

    if (options.faults.strayEotAfterAnswer) {
        // In a report of its own: the answer's last one is padded up to its end first.
        const int padding = (kDataBytes - size % kDataBytes) % kDataBytes;
        std::memset(stream + size, 0xFF, padding);
        size += padding;
        stream[size++] = 0x04;
    }

    const std::uint32_t interval = options.timing.reportIntervalMs;
    std::uint32_t readyFrom = from;
    for (int offset = 0; offset < size; offset += kDataBytes) {
        if (queueCount == kInputQueueReports) {
            return;  // a host that never reads loses what does not fit
        }
        PendingReport& report = queue[(queueHead + queueCount) % kInputQueueReports];
        const int carried = std::min(kDataBytes, size - offset);
        std::memcpy(report.data, stream + offset, carried);
        std::memset(report.data + carried, 0xFF, kDataBytes - carried);
        // The IN endpoint sends one report per interval, in order.
        report.readyAt = Later(readyFrom, inputFree) + interval;
        inputFree = report.readyAt;
        readyFrom = report.readyAt;
        ++queueCount;
        ++stats.inputReports;
        stats.floorUs += std::uint64_t{interval} * 1000;
    }
}

SimDevice::SimDevice(IClock& clock, const SimOptions& options)
    : m_clock(clock), m_state(std::make_unique<State>(options)) {}

SimDevice::~SimDevice() {
    SimBusUnplug(this);
}

void SimDevice::Plug(int vendorId, int productId) {
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->present = true;
    }
    SimBusPlug(this, vendorId, productId);
}

void SimDevice::Unplug() {
    const std::lock_guard lock(m_state->mutex);
    m_state->GoneLocked(this, m_clock.NowMs());
}

bool SimDevice::IsPresent() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->present;
}

bool SimDevice::UnpluggedAt(std::uint32_t& ms) const {
    const std::lock_guard lock(m_state->mutex);
    ms = m_state->unpluggedAtMs;
    return m_state->unplugged;
}

void SimDevice::SetOptions(const SimOptions& options) {
    const std::lock_guard lock(m_state->mutex);
    m_state->options = options;
}

SimOptions SimDevice::Options() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->options;
}

std::vector<SimRequestRecord> SimDevice::RequestLog(std::size_t from) const {
    const std::lock_guard lock(m_state->mutex);
    const std::vector<SimRequestRecord>& log = m_state->log;
    if (from >= log.size()) {
        return {};
    }
    return {log.begin() + static_cast<std::ptrdiff_t>(from), log.end()};
}

std::vector<std::uint8_t> SimDevice::LastRequest(std::uint8_t command) const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->lastOfCommand[command];
}

SimStats SimDevice::Stats() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->stats;
}

void SimDevice::ReadMemory(std::uint32_t address, std::uint8_t* destination,
                           std::uint32_t count) const {
    const std::lock_guard lock(m_state->mutex);
    m_state->flash.Read(address, destination, count);
}

void SimDevice::PokeMemory(std::uint32_t address, const std::uint8_t* data, std::uint32_t count) {
    const std::lock_guard lock(m_state->mutex);
    m_state->flash.Poke(address, data, count);
}

bool SimDevice::TakeOutputReport(const std::uint8_t* report) {
    std::uint32_t arrivedAt = 0;
    {
        State& state = *m_state;
        const std::lock_guard lock(state.mutex);
        if (!state.present) {
            return false;
        }
        const int unplugAfter = state.options.faults.unplugAfter;
        if (unplugAfter > 0 && state.framesTaken >= unplugAfter) {
            state.GoneLocked(this, m_clock.NowMs());
            return false;
        }
        const std::uint32_t now = m_clock.NowMs();
        if (!state.timeStarted) {
            // The endpoints and the processor have been idle since before the first report.
            state.outputFree = state.inputFree = state.busyUntil = now;
            state.timeStarted = true;
        }
        const std::uint32_t interval = state.options.timing.reportIntervalMs;
        const std::uint32_t arrived = Later(now, state.outputFree) + interval;
        state.outputFree = arrived;
        arrivedAt = arrived;
        ++state.stats.outputReports;
        state.stats.floorUs += std::uint64_t{interval} * 1000;
        // Reports with another ID are not this interface's: the device ignores them.
        if (report[0] == 0x00) {
            for (int i = 1; i <= kDataBytes; ++i) {
                switch (state.deframer.Feed(report[i])) {
                    case SimRequestDeframer::Result::Frame:
                        state.TakeFrame(arrived);
                        break;
                    case SimRequestDeframer::Result::Overlong:
                        ++state.framesTaken;
                        state.log.push_back(SimRequestRecord{arrived, 0, 0, 0,
                                                             SimRequestDeframer::kMaxFrameBytes,
                                                             SimAnswer::Rejected});
                        break;
                    case SimRequestDeframer::Result::Pending:
                        break;
                }
            }
        }
    }
    // The report's time on the bus: the writer is held as a real interrupt OUT transfer holds
    // it. Slept outside the lock so that inspection never waits on the bus; until the moment it
    // arrives, so that sleeping late does not shift every later report.
    m_clock.SleepUntilMs(arrivedAt);
    return true;
}

int SimDevice::PollInputReport(std::uint8_t* destination, std::uint32_t& dueInMs) {
    State& state = *m_state;
    const std::lock_guard lock(state.mutex);
    dueInMs = kNothingQueued;
    if (!state.present || state.queueCount == 0) {
        return 0;  // a device that is gone delivers nothing
    }
    PendingReport& next = state.queue[state.queueHead];
    const auto until = static_cast<std::int32_t>(next.readyAt - m_clock.NowMs());
    if (until > 0) {
        dueInMs = static_cast<std::uint32_t>(until);
        return 0;
    }
    std::memcpy(destination, next.data, kDataBytes);
    state.queueHead = (state.queueHead + 1) % kInputQueueReports;
    --state.queueCount;
    return kDataBytes;
}

int SimDevice::GiveInputReport(std::uint8_t* destination) {
    constexpr std::uint32_t kBoundMs = kReadWaitMs;
    const std::uint32_t start = m_clock.NowMs();
    for (;;) {
        std::uint32_t dueInMs = 0;
        if (PollInputReport(destination, dueInMs) == kDataBytes) {
            return kDataBytes;
        }
        if (!IsPresent()) {
            return 0;  // a device that is gone fails the read at once
        }
        const std::uint32_t elapsed = m_clock.NowMs() - start;
        if (elapsed >= kBoundMs) {
            return 0;
        }
        // On a virtual clock this jumps straight to the next report or to the read's bound.
        m_clock.SleepUntilMs(m_clock.NowMs() + std::min(dueInMs, kBoundMs - elapsed));
    }
}
