#include "link/update_link.h"

#include <cstring>

#include "link/timer_resolution.h"

CUpdateLink::CUpdateLink(CHidContext devices, IClock& clock)
    : m_clock(clock), m_channel(std::move(devices)) {}

CUpdateLink::~CUpdateLink() {
    StopWorker();
}

// --- Forwarders -------------------------------------------------------------------------------

bool CUpdateLink::OpenHexFile() {
    return m_hexFile.Open();
}

CHexFile& CUpdateLink::HexFile() {
    return m_hexFile;
}

int CUpdateLink::OpenDevice(int vendorId, int productId) {
    return m_channel.Find(vendorId, productId);
}

int CUpdateLink::OpenBoard(const BootloaderInfo& board) {
    return m_channel.Open(board);
}

int CUpdateLink::IsDeviceOpen() {
    return m_channel.IsOpen();
}

void CUpdateLink::CloseDevice() {
    m_channel.Close();
}

int CUpdateLink::WriteDevice(const std::uint8_t* data, int length) {
    return m_channel.Write(data, length);
}

int CUpdateLink::ReadDevice(std::uint8_t* destination, int capacity) {
    return m_channel.ReadReport(destination, capacity);
}

// --- Worker lifetime --------------------------------------------------------------------------

void CUpdateLink::SetNotifyTarget(INotifyTarget* window) {
    m_notify.store(window, std::memory_order_release);
}

void CUpdateLink::StartWorker(INotifyTarget* window) {
    SetNotifyTarget(window);
    if (m_worker.joinable()) {
        return;
    }
    m_stopRequest.store(false, std::memory_order_release);
    m_worker = std::thread([this] { WorkerProc(this); });
}

void CUpdateLink::AskWorkerToStop() {
    if (!m_worker.joinable() || m_stopRequest.load(std::memory_order_acquire)) {
        return;
    }
    // Cleared before the request: the worker sets it as the last thing it does.
    m_workerExited.store(false, std::memory_order_release);
    m_stopRequest.store(true, std::memory_order_release);
}

void CUpdateLink::StopWorker() {
    if (!m_worker.joinable()) {
        return;
    }
    AskWorkerToStop();
    // Waits only as long as the worker takes to end its pass (every board in a loop would
    // otherwise pay a whole second), looking every millisecond, and at most kStopWaitMs.
    const std::uint32_t start = m_clock.NowMs();
    while (!m_workerExited.load(std::memory_order_acquire) &&
           m_clock.NowMs() - start < kStopWaitMs) {
        m_clock.SleepMs(1);
    }
    // The worker ends by itself at the end of its pass: its read waits at most 100 ms and every
    // backend bounds its writes. Killing it instead could leave a lock of the process held.
    m_worker.join();
}

int CUpdateLink::WorkerProc(CUpdateLink* link) {
    {
        // The pauses of idle passes stay short where the system's timer is coarse.
        const CTimerResolution resolution;
        while (!link->m_stopRequest.load(std::memory_order_acquire)) {
            link->WorkerPass();
        }
    }
    link->m_workerExited.store(true, std::memory_order_release);
    return 0;
}

void CUpdateLink::WorkerPass() {
    const bool received = ReceiveStep();
    const bool sent = TransmitStep();
    const bool gone = m_channel.DeviceGone();
    if (gone) {
        // No send or wait can bring an answer any more.
        EndRequestOfGoneDevice();
    }
    // Only a pass without traffic pauses: its read has already waited up to 100 ms for a quiet
    // device, so this never spins, and a pass that moved a report goes straight on.
    if (!received && !sent) {
        m_clock.SleepMs(gone ? kGonePassSleepMs : kPassSleepMs);
    }
}

void CUpdateLink::EndRequestOfGoneDevice() {
    const bool inFlight = m_state == TransmitterState::Awaiting || m_noResponse ||
                          m_attemptsLeft.load(std::memory_order_acquire) > 0;
    if (!inFlight) {
        return;
    }
    ResetTransmitter();
    m_noResponse = false;
    m_quiet = false;
    ReportNoResponse(true);
}

// --- Receiving --------------------------------------------------------------------------------

void CUpdateLink::Decode(const std::uint8_t* bytes, std::uint16_t count) {
    m_decoder.Decode(bytes, count);
}

bool CUpdateLink::ReceiveStep() {
    std::uint8_t report[kReadCapacity];
    int count = ReadDevice(report, kReadCapacity);
    if (count < 0) count = 0;
    if (count > kReadCapacity) count = kReadCapacity;
    Decode(report, static_cast<std::uint16_t>(count));

    if (m_decoder.FrameComplete()) {
        // The bytes stay in the decoder's buffer until the next report is decoded.
        const std::uint8_t* message = m_decoder.Message();
        const std::size_t length = m_decoder.Length();
        m_decoder.TakeFrame();
        // Only the answer to the request in flight ends it. Anything else (an answer that comes
        // while nothing is in flight or during the quiet time, another command's code, code 5
        // for commands 1 to 4, a code that is no command) is dropped like a frame with a bad
        // CRC: it neither ends the request nor reaches the window, and the retries go on.
        if (AnswersRequestInFlight(message[0], length - 3u)) {
            const bool resent = m_sendsMade > 1;
            ResetTransmitter();
            // A failure flagged but not yet reported is cancelled by this answer: one outcome
            // per request, and never a failure reported under a command queued later.
            m_noResponse = false;
            if (resent) {
                // The device may answer the other sends too: their answers must not end the
                // next request, which may have the same command.
                m_quiet = true;
                m_quietStartMs = m_clock.NowMs();
                m_quietMs = m_timeoutMs.load(std::memory_order_relaxed);
            }
            DispatchResponse(message, length);
            return count > 0;
        }
    }
    if (m_noResponse) {
        m_noResponse = false;
        ReportNoResponse(false);
    }
    return count > 0;
}

bool CUpdateLink::AnswersRequestInFlight(std::uint8_t code, std::size_t payloadLength) const {
    const bool inFlight = m_state == TransmitterState::Awaiting || m_noResponse;
    if (!inFlight || code != m_currentCommand.load(std::memory_order_relaxed)) {
        return false;
    }
    // The version and the CRC come in the answer's first two payload bytes: without them it is
    // no answer to these requests (a CRC read as 0 would fail a good update).
    const bool needsTwoBytes = code == BOOT_CMD_READ_VERSION || code == BOOT_CMD_READ_CRC;
    return !needsTwoBytes || payloadLength >= 2;
}

void CUpdateLink::ResetTransmitter() {
    m_state = TransmitterState::Idle;
    m_attemptsLeft.store(0, std::memory_order_release);
}

void CUpdateLink::DispatchResponse(const std::uint8_t* message, std::size_t length) {
    // The answer's first two payload bytes travel by value, so that a frame arriving before the
    // window handles the notification cannot change them; bytes the payload lacks read 0.
    const std::size_t payloadLength = length - 3u;
    const LinkEvent answer = LinkEvent::Response(message[0], payloadLength > 0 ? message[1] : 0,
                                                 payloadLength > 1 ? message[2] : 0);
    switch (message[0]) {
        case BOOT_CMD_READ_VERSION:
        case BOOT_CMD_ERASE:
        case BOOT_CMD_READ_CRC:
            Post(answer);
            break;
        case BOOT_CMD_PROGRAM:
            // The window hears of the program phase only when no record is left.
            if (!QueueNextProgramRequest()) {
                Post(answer);
            }
            break;
        default:  // BOOT_CMD_SILENT: answered, reported to nobody
            break;
    }
}

void CUpdateLink::ReportNoResponse(bool gone) {
    const std::uint8_t command = m_currentCommand.load(std::memory_order_relaxed);
    if (command >= BOOT_CMD_READ_VERSION && command <= BOOT_CMD_READ_CRC) {
        Post(gone ? LinkEvent::Gone(command) : LinkEvent::NoResponse(command));
    }
}

void CUpdateLink::Post(const LinkEvent& event) {
    INotifyTarget* target = m_notify.load(std::memory_order_acquire);
    if (target != nullptr) {
        target->Post(event);
    }
}

// --- Transmitting -----------------------------------------------------------------------------

bool CUpdateLink::TransmitStep() {
    const std::uint16_t attemptsLeft = m_attemptsLeft.load(std::memory_order_acquire);
    const std::uint32_t now = m_clock.NowMs();
    // Elapsed times rather than deadlines, so the comparisons survive the clock's wrap.
    if (m_state == TransmitterState::Idle) {
        if (attemptsLeft == 0) {
            return false;
        }
        if (m_quiet && now - m_quietStartMs <= m_quietMs) {
            return false;  // the request waits out the quiet time after a resent one
        }
        m_quiet = false;
        SendFrame();  // a failed write counts as a lost send
        m_attemptsLeft.store(static_cast<std::uint16_t>(attemptsLeft - 1),
                             std::memory_order_release);
        m_state = TransmitterState::Awaiting;
        m_lastSendMs = now;
        m_sendsMade = 1;
        return true;
    }
    if (now - m_lastSendMs <= m_timeoutMs.load(std::memory_order_relaxed)) {
        return false;
    }
    if (attemptsLeft == 0) {
        // The last send has had its time-out too: the request has failed.
        m_noResponse = true;
        m_state = TransmitterState::Idle;
        return false;
    }
    m_lastSendMs = now;
    SendFrame();
    m_attemptsLeft.store(static_cast<std::uint16_t>(attemptsLeft - 1), std::memory_order_release);
    ++m_sendsMade;
    return true;
}

void CUpdateLink::SendFrame() {
    const std::span<const std::uint8_t> frame = m_builder.Frame();
    WriteDevice(frame.data(), static_cast<int>(frame.size()));
}

// --- Requests ---------------------------------------------------------------------------------

bool CUpdateLink::QueueRequest(std::uint8_t command, std::uint16_t attempts,
                               std::uint16_t timeout) {
    m_currentCommand.store(command, std::memory_order_relaxed);
    if (!m_builder.Build(command, m_restartFile.load(std::memory_order_relaxed))) {
        return false;
    }
    if (command == BOOT_CMD_SILENT) {
        attempts = kSilentAttempts;
        timeout = kSilentTimeoutMs;
    }
    m_timeoutMs.store(timeout, std::memory_order_relaxed);
    m_attemptsTotal.store(attempts, std::memory_order_relaxed);
    // Last, and with release: a non-zero count is what makes the worker send, so it must see
    // the whole frame and the other fields once it sees the count.
    m_attemptsLeft.store(attempts, std::memory_order_release);
    return true;
}

bool CUpdateLink::QueueNextProgramRequest() {
    m_restartFile.store(false, std::memory_order_relaxed);
    const bool queued =
        QueueRequest(BOOT_CMD_PROGRAM, m_attemptsTotal.load(std::memory_order_relaxed),
                     m_timeoutMs.load(std::memory_order_relaxed));
    m_restartFile.store(true, std::memory_order_relaxed);
    return queued;
}

// --- Queries ----------------------------------------------------------------------------------

void CUpdateLink::GetProgress(std::int32_t& position, std::int32_t& range) {
    switch (m_currentCommand.load(std::memory_order_relaxed)) {
        case BOOT_CMD_READ_VERSION:
        case BOOT_CMD_ERASE:
        case BOOT_CMD_READ_CRC:
        case BOOT_CMD_SILENT: {
            const std::int32_t total = m_attemptsTotal.load(std::memory_order_relaxed);
            const std::int32_t left = m_attemptsLeft.load(std::memory_order_acquire);
            position = total > left ? total - left : 0;
            range = total;
            break;
        }
        case BOOT_CMD_PROGRAM:
            position = m_hexFile.RecordsRead();
            range = m_hexFile.LineTotal();
            break;
        default:
            position = 0;
            range = kIdleProgressRange;
            break;
    }
}

std::uint16_t CUpdateLink::LocalCrc() {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint16_t crc = 0;
    m_hexFile.ImageChecksum(start, length, crc);
    return crc;
}
