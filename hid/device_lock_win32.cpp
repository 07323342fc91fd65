// CDeviceLock on Windows: a named mutex in the Global namespace (one lock for every session of
// the machine), owned by the thread that took it. When its owner ends without releasing it (a
// crash, TerminateProcess), the system abandons it and the next taker gets it. A mutex can be
// taken again by the thread that owns it, so the names this process holds are also kept in a
// list of its own: a second lock of one name in one process is refused, as on Linux.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "hid/device_lock.h"
#include "hid/device_lock_name.h"

namespace {

constexpr char kPrefix[] = "Global\\zelvor-updater/";

std::mutex g_heldMutex;
std::vector<std::string> g_held;  // names of the locks this process holds

HANDLE AsHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

std::string DeviceLockName(const std::string& devicePath) {
    // Device paths compare without regard to case, and a backslash is not allowed in a
    // mutex's name after its namespace.
    std::string path = devicePath;
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return BoundedLockName(kPrefix, path, MAX_PATH - 1);
}

DeviceLockResult CDeviceLock::Take(const std::string& devicePath) {
    Release();
    m_error = 0;
    const std::string name = DeviceLockName(devicePath);
    const std::lock_guard guard(g_heldMutex);
    if (std::find(g_held.begin(), g_held.end(), name) != g_held.end()) {
        return DeviceLockResult::InUse;
    }
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) {
        const DWORD error = GetLastError();
        // Made by an updater of another user, whose mutex this user may not open: held.
        if (error == ERROR_ACCESS_DENIED) {
            return DeviceLockResult::InUse;
        }
        m_error = static_cast<int>(error);
        return DeviceLockResult::Failed;
    }
    const DWORD wait = WaitForSingleObject(mutex, 0);
    // Abandoned: its holder ended without releasing it; it is ours now.
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
        g_held.push_back(name);
        m_handle = reinterpret_cast<std::intptr_t>(mutex);
        m_name = name;
        return DeviceLockResult::Taken;
    }
    const DWORD error = GetLastError();
    CloseHandle(mutex);
    if (wait == WAIT_TIMEOUT) {
        return DeviceLockResult::InUse;
    }
    m_error = static_cast<int>(error);
    return DeviceLockResult::Failed;
}

void CDeviceLock::Release() {
    if (m_handle == kNone) {
        return;
    }
    HANDLE mutex = AsHandle(m_handle);
    // Fails on a thread other than the taker's; the mutex then stays owned until that thread
    // ends. Find and Close both run on the window thread.
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    m_handle = kNone;
    const std::lock_guard guard(g_heldMutex);
    const auto held = std::find(g_held.begin(), g_held.end(), m_name);
    if (held != g_held.end()) {
        g_held.erase(held);
    }
    m_name.clear();
}
