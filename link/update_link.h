#pragma once
// The engine between the window and the device: owns the firmware file, the device channel,
// the frame decoder, the request builder and one worker thread that sends, retries, chains
// program requests and reports to the window through an INotifyTarget.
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
#include <string>
#include <thread>

#include "firmware/hex_file.h"
#include "hid/hid_channel.h"
#include "link/boot_protocol.h"
#include "link/frame_codec.h"
#include "link/link_platform.h"
#include "link/request_builder.h"

class CUpdateLink {
public:
    // The buffer handed to each report read. A read delivers one report's 64 data bytes, so any
    // size from 64 on would do; it stays at the 245 bytes that the receive step has always
    // passed, so that every backend still sees the capacity it was written against.
    static constexpr int kReadCapacity = 245;
    static constexpr std::uint32_t kPassSleepMs = 1;  // pause of a pass that moved nothing
    // Pause of a pass while the device is gone: its reads fail at once, so the pass waits
    // what a read would have waited rather than spin.
    static constexpr std::uint32_t kGonePassSleepMs = 100;
    // The most a stop waits for the worker to end before it joins it, as the updater always
    // has: ten times a pass's read wait (100 ms). A worker held longer by a write (bounded per
    // backend) is then joined all the same.
    static constexpr std::uint32_t kStopWaitMs = 1000;
    // The progress before any request (and of a code that has none): 0 of 100, an empty bar,
    // on the percent scale that a bar starts with.
    static constexpr std::int32_t kIdleProgressRange = 100;
    // BOOT_CMD_SILENT goes out once with a short time-out, whatever the caller asks for.
    static constexpr std::uint16_t kSilentAttempts = 1;
    static constexpr std::uint16_t kSilentTimeoutMs = 10;

    // devices: where OpenDevice and OpenBoard look (hid_context.h).
    explicit CUpdateLink(CHidContext devices = CHidContext(), IClock& clock = SystemClock());
    // Stops the worker; then the channel closes (declared last, destroyed first), then the
    // file. The worker is gone before anything that it uses.
    ~CUpdateLink();
    CUpdateLink(const CUpdateLink&) = delete;
    CUpdateLink& operator=(const CUpdateLink&) = delete;

    // Forwarders to the firmware file and the device channel.
    bool OpenHexFile();
    CHexFile& HexFile();  // SetDirectory before OpenHexFile; FaultText after a failure
    int OpenDevice(int vendorId, int productId);  // the first free match (CHidChannel::Find)
    int OpenBoard(const BootloaderInfo& board);   // exactly that one (CHidChannel::Open)
    const BootloaderInfo& OpenedBoard() const { return m_channel.Opened(); }
    const CHidContext& Devices() const { return m_channel.Context(); }
    int IsDeviceOpen();
    void CloseDevice();
    const std::string& DeviceFailureText() const { return m_channel.FailureReason(); }

    // Records the notification target (also while a worker runs) and starts the worker if
    // none runs.
    void StartWorker(INotifyTarget* window);
    // Asks the worker to stop and returns at once (nothing when none runs or it was asked
    // already); StopWorker then waits for it. An owner of many links asks each first, so that
    // their workers end their last passes side by side rather than one after another.
    void AskWorkerToStop();
    // Asks the worker to stop, waits on the clock until it has ended (at most 1000 ms, looking
    // every millisecond), then joins it: the worker ends at the end of the pass it is in, since
    // every read and write it makes is bounded in time. Never kills the thread. Returns at
    // once when no worker runs.
    void StopWorker();

    // Builds the request of a command (CRequestBuilder) and arms the worker, which sends it on
    // its next pass and resends it after each time-out. A request of command 1 to 4 ends in
    // one event (link_platform.h): Response with its answer, or NoResponse once every send has
    // had its time-out, or Gone at once, in the pass that learns it, when the channel says that
    // the device is gone (unplugged). Call only while
    // the transmitter is idle. Returns false and arms nothing when the command is not 1 to 5, or
    // for BOOT_CMD_PROGRAM when the file cannot be rewound or no record is left. BOOT_CMD_SILENT
    // always gets one attempt of 10 ms. A program request queued here begins at the file's
    // first line; the worker chains every further one where the one before stopped.
    bool QueueRequest(std::uint8_t command, std::uint16_t attempts, std::uint16_t timeout);

    // By the current command: sends made of the attempts total (1, 2, 4, 5), records read of
    // the line total (3), otherwise 0 of 100.
    void GetProgress(std::int32_t& position, std::int32_t& range);
    // CRC of the flash image built from the file, as the device should report it.
    std::uint16_t LocalCrc();
    // The code of the last request queued.
    std::uint8_t CurrentCommand() const { return m_currentCommand.load(std::memory_order_relaxed); }

    // For scripted conversations in tests, the worker without its thread: the target that
    // StartWorker would record, and one pass of the worker on the caller's thread (receive,
    // transmit, and a 1 ms pause when neither moved a report). Never while a worker runs.
    void SetNotifyTarget(INotifyTarget* window);
    void WorkerPass();
    bool IsWorkerRunning() const { return m_worker.joinable(); }
    // Set by the worker as the last thing it does; cleared when a stop is requested.
    bool WorkerExited() const { return m_workerExited.load(std::memory_order_acquire); }

private:
    enum class TransmitterState : std::uint32_t { Idle = 0, Awaiting = 1 };

    static int WorkerProc(CUpdateLink* link);
    bool ReceiveStep();   // true when a report came
    bool TransmitStep();  // true when it sent
    // message: the accepted answer (command, payload, CRC), length bytes of it.
    void DispatchResponse(const std::uint8_t* message, std::size_t length);
    // gone: the channel says the device is gone (a Gone event), else every send went unanswered.
    void ReportNoResponse(bool gone);
    void ResetTransmitter();
    // The device is gone: the request in flight, if any, ends now as unanswered.
    void EndRequestOfGoneDevice();
    // The program request that follows the one just answered: where it stopped, with its
    // attempts and time-out. False when no record is left.
    bool QueueNextProgramRequest();
    // A complete frame answers the request in flight: one was sent and its outcome is not
    // reported yet, the code is its command's, and an answer to the version or CRC request
    // carries the two payload bytes that it is read for.
    bool AnswersRequestInFlight(std::uint8_t code, std::size_t payloadLength) const;
    int WriteDevice(const std::uint8_t* data, int length);
    void SendFrame();  // the request's frame, as built
    int ReadDevice(std::uint8_t* destination, int capacity);
    void Decode(const std::uint8_t* bytes, std::uint16_t count);
    void Post(const LinkEvent& event);

    IClock& m_clock;
    std::thread m_worker;
    std::atomic<INotifyTarget*> m_notify{nullptr};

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

    CHexFile m_hexFile;
    // Written by whoever queues (only while the transmitter is idle), its frame read by the
    // worker after it has seen attempts left become non-zero.
    CRequestBuilder m_builder{m_hexFile};
    std::atomic<bool> m_restartFile{true};
    std::atomic<bool> m_stopRequest{false};
    std::atomic<bool> m_workerExited{false};
    CHidChannel m_channel;  // last: destroyed first, so the device closes before the file
};
