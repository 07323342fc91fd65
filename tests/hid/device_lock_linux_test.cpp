// The device lock on Linux: one holder per device, in this process or any other, in this
// network namespace or another, released by Release, by destruction, and by the holder's death
// (kill -9). The "devices" are files of the test's own, since the lock opens the node; their
// paths carry this process's ID: tests of other processes (parallel CTest runs, other
// checkouts) share the machine's abstract namespace.

#include "hid/device_lock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include "tests/support/temp_dir.h"

namespace {

// A file that stands for a device node, made on first use, in a folder that goes when the
// test's process ends.
std::string TestPath(const char* what) {
    static const CTempDir folder;
    std::string path = folder.Path("node-" + std::to_string(getpid()) + "-" + what);
    const int fd = open(path.c_str(), O_CREAT | O_RDONLY | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
    return path;
}

// Runs take in a child process and reports what the lock said there.
DeviceLockResult TakeInAChild(const std::function<bool()>& prepare, const std::string& path,
                              bool& prepared) {
    int result[2];
    if (pipe(result) != 0) return DeviceLockResult::Failed;
    const pid_t child = fork();
    if (child == 0) {
        close(result[0]);
        char said = 'P';  // could not prepare
        if (prepare()) {
            CDeviceLock lock;
            said = static_cast<char>('0' + static_cast<int>(lock.Take(path)));
        }
        _exit(write(result[1], &said, 1) == 1 ? 0 : 1);
    }
    close(result[1]);
    char said = 'F';
    if (read(result[0], &said, 1) != 1) said = 'F';
    close(result[0]);
    waitpid(child, nullptr, 0);
    prepared = said != 'P';
    return said >= '0' && said <= '2' ? static_cast<DeviceLockResult>(said - '0')
                                      : DeviceLockResult::Failed;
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
    const std::string longPath = TestPath(("x" + std::string(150, 'x')).c_str());
    const std::string otherLong = TestPath(("y" + std::string(150, 'x')).c_str());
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

// Another updater whose name lives elsewhere: in a network namespace of its own (a container,
// a service with PrivateNetwork=yes), or one that locks the node alone. Either way the node's
// lock tells them apart; a process in its own namespace takes another device's lock as usual.
TEST(DeviceLock, HoldsAcrossNetworkNamespaces) {
    const std::string path = TestPath("namespaces");
    CDeviceLock held;
    ASSERT_EQ(held.Take(path), DeviceLockResult::Taken);

    const auto ownNetwork = [] {
        // Without privileges a user namespace comes first, where the system allows one.
        return unshare(CLONE_NEWNET) == 0 || unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0;
    };
    bool prepared = false;
    const DeviceLockResult there = TakeInAChild(ownNetwork, path, prepared);
    if (!prepared) {
        GTEST_SKIP() << "this system gives the test no network namespace of its own";
    }
    EXPECT_EQ(there, DeviceLockResult::InUse) << "taken in another network namespace";
    EXPECT_EQ(TakeInAChild(ownNetwork, TestPath("elsewhere"), prepared), DeviceLockResult::Taken);

    // Released here, free there.
    held.Release();
    EXPECT_EQ(TakeInAChild(ownNetwork, path, prepared), DeviceLockResult::Taken);
}

TEST(DeviceLock, ANodeLockedByAnotherHolderIsInUse) {
    const std::string path = TestPath("node");
    const int other = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    CDeviceLock lock;
    EXPECT_EQ(lock.Take(path), DeviceLockResult::InUse);
    EXPECT_FALSE(lock.Held());
    // The name it took on the way is given back: another device's lock is still free to take,
    // and this one is, once the other holder lets go.
    close(other);
    EXPECT_EQ(lock.Take(path), DeviceLockResult::Taken);

    // A node that cannot be opened gives the system's reason.
    CDeviceLock missing;
    EXPECT_EQ(missing.Take(path + "-missing"), DeviceLockResult::Failed);
    EXPECT_EQ(missing.Error(), ENOENT);
    EXPECT_FALSE(missing.Held());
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
