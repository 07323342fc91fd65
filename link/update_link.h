#pragma once
// The engine between the window and the device: owns the firmware file, the device channel,
// the frame codec and one worker thread that sends, retries, chains program requests and
// reports to the window through an INotifyTarget.
//
// Threads: the window thread constructs and destroys the link, opens the file and the device,
// starts and stops the worker, queues the requests of each step and reads the progress. The
// worker reads reports, decodes answers, sends and resends, and queues every program request
// after the first by itself. Nothing is locked: the window queues a request only while the
// transmitter is idle (before the first request, or on a notification), and the attempts-left
// count, stored last with release ordering, hands each finished request to the worker.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <thread>

#include "firmware/hex_file.h"
#include "hid/hid_channel.h"
#include "link/boot_protocol.h"
#include "link/frame_codec.h"
#include "link/link_platform.h"

class CUpdateLink {
public:
    static constexpr int kReadCapacity = 245;         // buffer handed to each report read
    static constexpr std::uint32_t kPassSleepMs = 1;  // pause at the end of each worker pass
    static constexpr std::uint32_t kStopWaitMs = 1000;
    static constexpr int kRecordsPerRequest = 11;  // the most records one program request takes
    // BOOT_CMD_SILENT goes out once with a short time-out, whatever the caller asks for.
    static constexpr std::uint16_t kSilentAttempts = 1;
    static constexpr std::uint16_t kSilentTimeoutMs = 10;
    // The longest record that one read with the program read limit can deliver.
    static constexpr std::size_t kMaxRecordBytes = (CHexFile::kProgramReadLimit - 2) / 2;

    enum class TransmitterState : std::uint32_t { Idle = 0, Awaiting = 1 };

    explicit CUpdateLink(IClock& clock = SystemClock());
    // Stops the worker; then the channel closes (declared last, destroyed first), then the
    // file. The worker is gone before anything that it uses.
    ~CUpdateLink();
    CUpdateLink(const CUpdateLink&) = delete;
    CUpdateLink& operator=(const CUpdateLink&) = delete;

    // Forwarders to the firmware file and the device channel.
    bool OpenHexFile();
    CHexFile& HexFile();  // SetDirectory before OpenHexFile; FaultText after a failure
    int OpenDevice(int vendorId, int productId, void* window);
    int IsDeviceOpen();
    void CloseDevice();
    const std::string& DeviceFailureText() const { return m_channel.FailureReason(); }
    int WriteDevice(const std::uint8_t* data, int length);
    int ReadDevice(std::uint8_t* destination, int capacity);

    // Records the notification target (also while a worker runs) and starts the worker if
    // none runs.
    void StartWorker(INotifyTarget* window);
    // Only records the target: for driving the worker's steps without a thread.
    void SetNotifyTarget(INotifyTarget* window);
    // Asks the worker to stop, waits 1000 ms on the clock in one wait, then joins it: the
    // worker ends at the end of the pass it is in, since every read and write it makes is
    // bounded in time. Never kills the thread. Returns at once when no worker runs.
    void StopWorker();
    bool IsWorkerRunning() const { return m_worker.joinable(); }
    // Set by the worker as the last thing it does; cleared when a stop is requested.
    bool WorkerExited() const { return m_workerExited.load(std::memory_order_acquire); }

    // Builds the request of a command, frames it and arms the worker, which sends it on its
    // next pass and resends it after each time-out. Call only while the transmitter is idle.
    // Returns false and arms nothing when the command is not 1 to 5, or for BOOT_CMD_PROGRAM
    // when the file cannot be rewound or no record is left. BOOT_CMD_SILENT always gets one
    // attempt of 10 ms. A program request rewinds the file first unless the worker chains it,
    // and carries one to eleven records; a record that would overflow the request message or
    // the transmit buffer, escapes included, is held back and begins the next request.
    bool QueueRequest(std::uint8_t command, std::uint16_t attempts, std::uint16_t timeout);

    // Builds the program request that follows the one just answered: the file is not rewound,
    // and the attempts and time-out are those of the previous request. False when no record is
    // left. The worker calls it on each program answer; zelvor-hexinfo --requests uses it to
    // list the requests of a file.
    bool QueueNextProgramRequest();

    // By the current command: sends made of the attempts total (1, 2, 4, 5), records read of
    // the line total (3), otherwise 0 of 100.
    void GetProgress(std::int32_t& position, std::int32_t& range);
    // CRC of the flash image built from the file, as the device should report it.
    std::uint16_t LocalCrc();

    // Frame codec. EncodeFrame frames the request message (appending its CRC to it) into the
    // transmit buffer; Decode feeds one chunk of received bytes to the response decoder.
    void EncodeFrame();
    void Decode(const std::uint8_t* bytes, std::uint16_t count);

    // The worker and its steps. Public so that scripted conversations can drive them one by
    // one without a thread; while a worker runs, only the worker calls them.
    static int WorkerProc(CUpdateLink* link);
    // One pass: ReceiveStep, TransmitStep, and a 1 ms pause when neither moved a report.
    void WorkerPass();
    bool ReceiveStep();   // true when a report came
    bool TransmitStep();  // true when it sent
    void DispatchResponse();
    void ReportNoResponse();
    void ResetTransmitter();

    // State, for tests and tools.
    std::span<const std::uint8_t> TransmitFrame() const { return {m_transmit, m_transmitLength}; }
    const CFrameDecoder& Decoder() const { return m_decoder; }
    std::uint8_t CurrentCommand() const { return m_currentCommand.load(std::memory_order_relaxed); }
    std::uint16_t AttemptsLeft() const { return m_attemptsLeft.load(std::memory_order_acquire); }
    std::uint16_t AttemptsTotal() const { return m_attemptsTotal.load(std::memory_order_relaxed); }
    std::uint16_t TimeoutMs() const { return m_timeoutMs.load(std::memory_order_relaxed); }
    TransmitterState State() const { return m_state; }
    bool NoResponsePending() const { return m_noResponse; }
    bool RestartFilePending() const { return m_restartFile.load(std::memory_order_relaxed); }

private:
    void AppendByte(std::uint8_t byte);
    void AppendBytes(const std::uint8_t* bytes, std::size_t count);
    bool BuildProgramMessage();
    bool HeldRecordFits();
    // A complete frame with this first byte answers the request in flight: one was sent and its
    // outcome is not reported yet, and the code is its command's.
    bool AnswersRequestInFlight(std::uint8_t code) const;
    void Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);

    IClock& m_clock;
    std::thread m_worker;
    std::atomic<INotifyTarget*> m_notify{nullptr};

    // Transmit side: written by whoever queues (only while the transmitter is idle), read by
    // the worker after it has seen attempts left become non-zero.
    std::uint8_t m_message[kRequestMessageSize] = {};
    std::uint16_t m_messageLength = 0;
    std::size_t m_messageEscapedLength = 0;  // frame bytes the message takes so far
    std::uint8_t m_transmit[kTransmitBufferSize] = {};
    std::uint16_t m_transmitLength = 0;

    CFrameDecoder m_decoder;  // worker only

    std::atomic<std::uint16_t> m_attemptsLeft{0};
    std::atomic<std::uint8_t> m_currentCommand{0};
    // Worker only: the request in flight has used up its attempts and is not reported yet.
    bool m_noResponse = false;
    TransmitterState m_state = TransmitterState::Idle;  // worker only
    std::uint32_t m_lastSendMs = 0;  // worker only; time-outs count from here, wrap-safe
    int m_sendsMade = 0;             // worker only; of the request in flight
    // Worker only: after an answer to a request that was sent more than once, nothing is sent
    // for one time-out of that request, and answers that come meanwhile are dropped.
    bool m_quiet = false;
    std::uint32_t m_quietStartMs = 0;
    std::uint32_t m_quietMs = 0;
    std::atomic<std::uint16_t> m_attemptsTotal{0};
    std::atomic<std::uint16_t> m_timeoutMs{0};

    // A record read but not sent yet because it would not fit into the request it was read
    // for; it begins the next program request. Its read already counted in records read.
    std::uint8_t m_heldRecord[kMaxRecordBytes] = {};
    std::uint16_t m_heldLength = 0;

    CHexFile m_hexFile;
    std::atomic<bool> m_restartFile{true};
    std::atomic<bool> m_stopRequest{false};
    std::atomic<bool> m_workerExited{false};
    CHidChannel m_channel;  // last: destroyed first, so the device closes before the file
};
