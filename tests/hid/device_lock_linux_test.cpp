// The device lock on Linux: one holder per name, in this process or any other, released by
// Release, by destruction, and by the holder's death (kill -9). Names carry this process's ID:
// tests of other processes (parallel CTest runs, other checkouts) share the machine's
// abstract namespace.

#include "hid/device_lock.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <utility>

namespace {

std::string TestPath(const char* what) {
    return "/dev/zelvor-lock-test-" + std::to_string(getpid()) + "-" + what;
}

TEST(DeviceLock, OneHolderPerNameInOneProcess) {
    const std::string path = TestPath("one");
    CDeviceLock first;
    CDeviceLock second;
    EXPECT_FALSE(first.Held());
    ASSERT_EQ(first.Take(path), DeviceLockResult::Taken);
    EXPECT_TRUE(first.Held());
    EXPECT_EQ(second.Take(path), DeviceLockResult::InUse);
    EXPECT_FALSE(second.Held());
    EXPECT_EQ(second.Error(), 0);

    // Another device's lock is another lock.
    CDeviceLock other;
    EXPECT_EQ(other.Take(TestPath("other")), DeviceLockResult::Taken);

    // Release, then retake, by the other object; Release any number of times.
    first.Release();
    first.Release();
    EXPECT_FALSE(first.Held());
    EXPECT_EQ(second.Take(path), DeviceLockResult::Taken);
    EXPECT_EQ(first.Take(path), DeviceLockResult::InUse);

    // A moved lock stays held by its new owner; destruction releases it.
    {
        CDeviceLock moved(std::move(second));
        EXPECT_TRUE(moved.Held());
        EXPECT_FALSE(second.Held());  // NOLINT(bugprone-use-after-move): moved-from is empty
        EXPECT_EQ(first.Take(path), DeviceLockResult::InUse);
        CDeviceLock assigned;
        assigned = std::move(moved);
        EXPECT_EQ(first.Take(path), DeviceLockResult::InUse);
    }
    EXPECT_EQ(first.Take(path), DeviceLockResult::Taken);

    // Taking another device's lock gives up the one held.
    EXPECT_EQ(first.Take(TestPath("third")), DeviceLockResult::Taken);
    EXPECT_EQ(second.Take(path), DeviceLockResult::Taken);
}

TEST(DeviceLock, NamesFitTheAbstractNamespace) {
    const std::string longPath = "/dev/" + std::string(200, 'x') + std::to_string(getpid());
    std::string otherLong = longPath;
    otherLong[10] = 'y';
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"hidraw node", "/dev/hidraw3"},
        {"long path", longPath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = DeviceLockName(c.path);
        EXPECT_LE(name.size(), 107u);  // sun_path less its leading NUL
        EXPECT_EQ(name, DeviceLockName(c.path));
    }
    EXPECT_EQ(DeviceLockName("/dev/hidraw3"), "zelvor-updater//dev/hidraw3");
    EXPECT_NE(DeviceLockName("/dev/hidraw3"), DeviceLockName("/dev/hidraw30"));
    EXPECT_NE(DeviceLockName(longPath), DeviceLockName(otherLong));

    // A shortened name locks like any other.
    CDeviceLock first;
    CDeviceLock second;
    EXPECT_EQ(first.Take(longPath), DeviceLockResult::Taken);
    EXPECT_EQ(second.Take(longPath), DeviceLockResult::InUse);
    EXPECT_EQ(second.Take(otherLong), DeviceLockResult::Taken);
}

// A child process takes the lock and waits for ever; it tells the parent over a pipe whether
// it got it.
TEST(DeviceLock, AnotherProcessHoldsItUntilKilled) {
    const std::string path = TestPath("child");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        close(ready[0]);
        CDeviceLock lock;
        const char taken = lock.Take(path) == DeviceLockResult::Taken ? 'T' : 'F';
        if (write(ready[1], &taken, 1) != 1) _exit(2);
        for (;;) pause();  // holds the lock until SIGKILL
    }
    close(ready[1]);
    pollfd wait{ready[0], POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, 60000), 1) << "the child did not report";
    char taken = 0;
    ASSERT_EQ(read(ready[0], &taken, 1), 1);
    close(ready[0]);
    EXPECT_EQ(taken, 'T');

    CDeviceLock lock;
    EXPECT_EQ(lock.Take(path), DeviceLockResult::InUse);
    EXPECT_EQ(lock.Take(path), DeviceLockResult::InUse);  // still, however often asked

    // kill -9: the holder gets no chance to release anything; its end does.
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(lock.Take(path), DeviceLockResult::Taken);
}

std::string ExecutableOf(const std::string& process) {
    char target[4096];
    const ssize_t length = readlink(("/proc/" + process + "/exe").c_str(), target, sizeof target);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

// A lock held by this process is not handed to a program it starts (close-on-exec): once this
// process lets go, the device is free even while that program runs on.
TEST(DeviceLock, IsNotInheritedByStartedPrograms) {
    const std::string path = TestPath("exec");
    CDeviceLock lock;
    ASSERT_EQ(lock.Take(path), DeviceLockResult::Taken);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Until its exec the child shares the socket; wait until it runs another program.
    const std::string self = ExecutableOf("self");
    bool started = false;
    for (int i = 0; i < 6000 && !started; ++i) {
        const std::string now = ExecutableOf(std::to_string(child));
        started = !now.empty() && now != self;
        if (!started) usleep(10000);
    }
    EXPECT_TRUE(started);
    lock.Release();
    CDeviceLock again;
    EXPECT_EQ(again.Take(path), DeviceLockResult::Taken);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

}  // namespace
