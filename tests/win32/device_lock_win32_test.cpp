// The device lock on Windows, under Wine, in one process: one lock per name in the process,
// released by Release and destruction; and the named mutex itself, as another process sees
// it, here from threads of the test: held while the lock is, free after; a holder that stays
// keeps the lock from this process; a holder that ends without releasing (as a killed
// process does) leaves it free. Names carry the process ID: CTest runs test programs side by
// side.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>

#include "hid/device_lock.h"

namespace {

std::string TestPath(const char* what) {
    return "\\\\?\\HID#VID_1209&PID_0001#zelvor-test-" + std::to_string(GetCurrentProcessId()) +
           "-" + what + "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
}

// Whether another holder could take the named mutex now: a thread of its own opens it and
// tries, then lets go. A mutex that no longer exists is free too.
bool MutexFreeForOthers(const std::string& name) {
    bool free = false;
    std::thread other([&] {
        HANDLE mutex = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
        if (mutex == nullptr) {
            free = GetLastError() == ERROR_FILE_NOT_FOUND;
            return;
        }
        const DWORD wait = WaitForSingleObject(mutex, 0);
        free = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
        if (free) ReleaseMutex(mutex);
        CloseHandle(mutex);
    });
    other.join();
    return free;
}

bool MutexExists(const std::string& name) {
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
    if (mutex == nullptr) return false;
    CloseHandle(mutex);
    return true;
}

TEST(DeviceLock, OneHolderPerNameInOneProcess) {
    const std::string path = TestPath("one");
    const std::string name = DeviceLockName(path);
    CDeviceLock first;
    CDeviceLock second;
    ASSERT_EQ(first.Take(path), DeviceLockResult::Taken) << first.Error();
    EXPECT_TRUE(first.Held());
    // The same thread could take its own mutex again: the process refuses it all the same.
    EXPECT_EQ(second.Take(path), DeviceLockResult::InUse);
    EXPECT_FALSE(second.Held());
    EXPECT_TRUE(MutexExists(name));
    EXPECT_FALSE(MutexFreeForOthers(name));

    // Another device's lock is another lock.
    CDeviceLock other;
    EXPECT_EQ(other.Take(TestPath("other")), DeviceLockResult::Taken);

    // Release, then retake by the other object; Release any number of times.
    first.Release();
    first.Release();
    EXPECT_FALSE(MutexExists(name));  // the last handle closed: nothing is left behind
    EXPECT_EQ(second.Take(path), DeviceLockResult::Taken);
    EXPECT_EQ(first.Take(path), DeviceLockResult::InUse);

    // Moved, it stays held; destroyed, it is released.
    {
        CDeviceLock moved(std::move(second));
        EXPECT_TRUE(moved.Held());
        EXPECT_EQ(first.Take(path), DeviceLockResult::InUse);
    }
    EXPECT_TRUE(MutexFreeForOthers(name));
    EXPECT_EQ(first.Take(path), DeviceLockResult::Taken);
}

TEST(DeviceLock, AnotherHolderKeepsItUntilItEnds) {
    const std::string path = TestPath("holder");
    const std::string name = DeviceLockName(path);
    // Another holder: a thread that takes the mutex, keeps it until told, and then ends
    // without releasing it, as a process killed while holding its lock does. Its handle stays
    // open (a third updater looking at the lock at that moment): the system marks the mutex
    // abandoned, and the next taker gets it.
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE holding = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(go, nullptr);
    ASSERT_NE(holding, nullptr);
    HANDLE held = nullptr;
    std::thread holder([&] {
        held = CreateMutexA(nullptr, TRUE, name.c_str());
        SetEvent(holding);
        WaitForSingleObject(go, INFINITE);
    });
    ASSERT_EQ(WaitForSingleObject(holding, 30000), WAIT_OBJECT_0);
    ASSERT_NE(held, nullptr);

    CDeviceLock lock;
    EXPECT_EQ(lock.Take(path), DeviceLockResult::InUse);
    EXPECT_EQ(lock.Take(path), DeviceLockResult::InUse);  // however often asked
    EXPECT_FALSE(lock.Held());

    SetEvent(go);
    holder.join();
    EXPECT_EQ(lock.Take(path), DeviceLockResult::Taken) << lock.Error();
    EXPECT_FALSE(MutexFreeForOthers(name));
    lock.Release();
    EXPECT_TRUE(MutexFreeForOthers(name));
    CloseHandle(held);
    EXPECT_FALSE(MutexExists(name));
    CloseHandle(go);
    CloseHandle(holding);
}

TEST(DeviceLock, NamesAreMutexNamesOfTheDevicePath) {
    // No backslash after the namespace, case folded (device paths compare without case).
    EXPECT_EQ(DeviceLockName("\\\\?\\HID#VID_1209&PID_0001#7&1a2b&0&0000#{4D1E55B2}"),
              "Global\\zelvor-updater///?/hid#vid_1209&pid_0001#7&1a2b&0&0000#{4d1e55b2}");
    EXPECT_EQ(DeviceLockName("\\\\?\\hid#a"), DeviceLockName("\\\\?\\HID#A"));
    EXPECT_NE(DeviceLockName("\\\\?\\hid#a"), DeviceLockName("\\\\?\\hid#b"));

    const std::string longPath = TestPath(std::string(300, 'x').c_str());
    std::string otherLong = longPath;
    otherLong[20] = '!';
    const std::string name = DeviceLockName(longPath);
    EXPECT_LT(name.size(), static_cast<std::size_t>(MAX_PATH));
    EXPECT_EQ(name.rfind("Global\\", 0), 0u);
    EXPECT_EQ(name.find('\\', 7), std::string::npos);
    EXPECT_NE(name, DeviceLockName(otherLong));

    // A shortened name locks like any other.
    CDeviceLock first;
    CDeviceLock second;
    EXPECT_EQ(first.Take(longPath), DeviceLockResult::Taken) << first.Error();
    EXPECT_EQ(second.Take(longPath), DeviceLockResult::InUse);
    EXPECT_EQ(second.Take(otherLong), DeviceLockResult::Taken) << second.Error();
}

}  // namespace
