#pragma once
// One updater per device. hidraw and Windows both let several processes open one HID device,
// and every reader sees every answer: two updaters on one bootloader (a double click, two
// scripts on a production line) would interleave their requests and leave a broken firmware.
// A CDeviceLock is a lock named after the device's system path that only one holder can have
// at a time, and that the system drops when the holding process ends, however it ends (exit,
// crash, kill -9), so a crashed updater never locks a device out.
//
// One backend file per platform, one linked: device_lock_linux.cpp (an abstract UNIX socket
// bound to a name derived from the path: no file system, no stale file, gone with the last
// descriptor; and, since that name lives in one network namespace, an flock on the device node
// itself, which every process that opens the same node sees) and device_lock_win32.cpp (a
// named mutex).
//
// Take and Release run on one thread (the window thread, with CHidChannel::Find and Close);
// a Windows mutex belongs to the thread that took it.

#include <cstdint>
#include <string>

enum class DeviceLockResult {
    Taken,   // held by this object until Release, its destruction or the process's end
    InUse,   // another holder has it: another process, or another CDeviceLock of this one
    Failed,  // the system refused to make the lock (Error() has its code); nothing is held
};

class CDeviceLock {
public:
    CDeviceLock() = default;
    ~CDeviceLock();  // releases
    CDeviceLock(CDeviceLock&& other) noexcept;
    CDeviceLock& operator=(CDeviceLock&& other) noexcept;
    CDeviceLock(const CDeviceLock&) = delete;
    CDeviceLock& operator=(const CDeviceLock&) = delete;

    // Takes the lock of the device at devicePath (its system path: /dev/hidraw3, or a
    // Windows device interface path). A lock that holds one already releases it first. On
    // Linux the node is opened (read-only) to be locked: a node that cannot be opened Fails
    // with open's errno (EACCES: no permission).
    DeviceLockResult Take(const std::string& devicePath);
    // Gives the lock up; nothing when none is held. Any number of times.
    void Release();
    bool Held() const { return m_handle != kNone; }
    // The system's error code (errno, GetLastError) of the last Take that Failed, else 0.
    int Error() const { return m_error; }

private:
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t m_handle = kNone;  // the socket descriptor, or the mutex handle
    std::intptr_t m_node = kNone;    // Linux: the locked descriptor of the device node
    std::string m_name;              // the lock's system name while held
    int m_error = 0;
};

// The system name of a device's lock: the abstract socket's name (after its leading NUL
// byte) on Linux, the mutex's name on Windows. One device path gives one name; names of long
// paths are shortened to a hash of the whole path to fit the system's limit.
std::string DeviceLockName(const std::string& devicePath);
