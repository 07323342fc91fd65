// zelvor_uevent_relay: passes each device event of the kernel on to the programs that listen
// for udev's events, as udev's daemon does once its rules have run. The Windows kernel test's
// guest runs no udev daemon, and Wine's HID bus hears of devices only through udev's events:
// without this relay it would see only the devices present when it started, and the test
// would need a new Wine for every device. The events pass unchanged: libudev's listeners take
// a kernel event from udev's group as it is (only a root sender is trusted, so run as root).
//
//   zelvor_uevent_relay       runs until killed; exit 1 when a socket cannot be set up

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>

namespace {

// The multicast groups of NETLINK_KOBJECT_UEVENT: the kernel's events, and udev's.
constexpr unsigned kKernelGroup = 1;
constexpr unsigned kUdevGroup = 2;

int OpenUevents(unsigned groups) {
    const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (fd < 0) return -1;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = groups;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int main() {
    const int kernel = OpenUevents(kKernelGroup);
    const int relay = OpenUevents(0);
    if (kernel < 0 || relay < 0) {
        std::perror("zelvor_uevent_relay: netlink socket");
        return 1;
    }
    sockaddr_nl udev{};
    udev.nl_family = AF_NETLINK;
    udev.nl_groups = kUdevGroup;
    static char event[64 * 1024];
    for (;;) {
        const ssize_t length = recv(kernel, event, sizeof event, 0);
        if (length < 0) {
            if (errno == EINTR || errno == ENOBUFS) continue;  // ENOBUFS: events were dropped
            std::perror("zelvor_uevent_relay: recv");
            return 1;
        }
        // The broadcast reaches the listeners; the kernel itself refuses the copy addressed to
        // it (ECONNREFUSED), as it does udev's.
        if (sendto(relay, event, static_cast<std::size_t>(length), 0,
                   reinterpret_cast<const sockaddr*>(&udev), sizeof udev) < 0 &&
            errno != ECONNREFUSED) {
            std::perror("zelvor_uevent_relay: send");
        }
    }
}
