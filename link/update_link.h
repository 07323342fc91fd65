#pragma once
// The engine between the window and the device: owns the firmware file, the device channel,
// the frame codec and one worker thread that sends, retries, chains program requests and
// reports to the window through an INotifyTarget.
//
// DRAFT public interface: the link's implementer may add to it and refine it, but keeps the
// names the rest of the tree calls.

#include <atomic>
#include <cstdint>
#include <thread>

#include "firmware/hex_file.h"
#include "hid/hid_channel.h"
#include "link/boot_protocol.h"
#include "link/link_platform.h"

class CUpdateLink {
public:
    explicit CUpdateLink(IClock& clock = SystemClock());
    ~CUpdateLink();  // StopWorker, then the channel closes, then the file
    CUpdateLink(const CUpdateLink&) = delete;
    CUpdateLink& operator=(const CUpdateLink&) = delete;

    // Forwarders to the firmware file and the device channel.
    bool OpenHexFile();
    CHexFile& HexFile();  // SetDirectory before OpenHexFile; FaultText after a failure
    int OpenDevice(int vendorId, int productId, void* window);
    int IsDeviceOpen();
    void CloseDevice();
    int WriteDevice(const std::uint8_t* data, int length);
    int ReadDevice(std::uint8_t* destination, int capacity);

    // Records the notification target and starts the worker if none runs.
    void StartWorker(INotifyTarget* window);
    // Asks the worker to stop, waits 1000 ms on the clock, then joins it. Returns at once
    // when no worker runs. Never kills the thread.
    void StopWorker();

    // Builds and arms a request (see boot_protocol.h). Call only while the transmitter is idle.
    bool QueueRequest(std::uint8_t command, std::uint16_t attempts, std::uint16_t timeout);

    void GetProgress(std::int32_t& position, std::int32_t& range);
    std::uint16_t LocalCrc();
};
