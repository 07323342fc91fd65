// CDeviceLock on Linux: a UNIX socket bound to a name in the abstract namespace. Binding is
// atomic (a second bind of the name fails with EADDRINUSE, in this process or any other of the
// machine's network namespace, whichever user runs it), it needs no file that could be left
// behind or be unwritable for another user, and the kernel unbinds the name when the last
// descriptor closes, which process exit does for a crashed or killed holder too.
//
// The abstract namespace belongs to a network namespace, so an updater in another one (a
// container, a service with PrivateNetwork=yes, unshare -n) would not see the name. The node
// itself is therefore locked too: an exclusive flock on a read-only descriptor of it, held with
// the socket. Every process that opens the same node, in whatever network or mount namespace,
// sees it; the kernel drops it with the descriptor, as it does the name. Only a node of another
// inode for the same device (one that a container makes for itself with mknod) escapes it.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

#include "hid/device_lock.h"
#include "hid/device_lock_name.h"

namespace {

constexpr char kPrefix[] = "zelvor-updater/";
// sun_path holds the leading NUL byte and then the name, which needs no terminator.
constexpr std::size_t kMaxName = sizeof(sockaddr_un::sun_path) - 1;

}  // namespace

std::string DeviceLockName(const std::string& devicePath) {
    return BoundedLockName(kPrefix, devicePath, kMaxName);
}

DeviceLockResult CDeviceLock::Take(const std::string& devicePath) {
    Release();
    m_error = 0;
    const std::string name = DeviceLockName(devicePath);
    // Close-on-exec: a program this one starts must not inherit the device.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_error = errno;
        return DeviceLockResult::Failed;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    address.sun_path[0] = '\0';  // the abstract namespace
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    // The length counts the name's bytes exactly: the abstract name is not NUL-terminated.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const int error = errno;
        close(fd);
        if (error == EADDRINUSE) {
            return DeviceLockResult::InUse;
        }
        m_error = error;
        return DeviceLockResult::Failed;
    }
    // Read-only and never read: only held, so that the lock lives as long as the descriptor.
    const int node = open(devicePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (node < 0) {
        m_error = errno;
        close(fd);
        return DeviceLockResult::Failed;
    }
    if (flock(node, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(node);
        close(fd);
        if (error == EWOULDBLOCK) {
            return DeviceLockResult::InUse;
        }
        m_error = error;
        return DeviceLockResult::Failed;
    }
    m_handle = fd;
    m_node = node;
    m_name = name;
    return DeviceLockResult::Taken;
}

void CDeviceLock::Release() {
    if (m_node != kNone) {
        close(static_cast<int>(m_node));
        m_node = kNone;
    }
    if (m_handle != kNone) {
        close(static_cast<int>(m_handle));
        m_handle = kNone;
        m_name.clear();
    }
}
