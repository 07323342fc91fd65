// zelvor_wait_for_device.exe: waits until the bootloader's HID interface is there (or, with
// --gone, until it is not; with --count N, until N interfaces of its identity are) as the
// Windows backend finds them. The Windows kernel test runs it under Wine before each
// scenario: Wine's HID bus shows a device that has just been plugged or pulled only after a
// moment. Finding opens and closes the interface's handles and sends the device nothing, and
// listing opens none, so its record of requests stays the scenario's own.
//
//   zelvor_wait_for_device.exe [--gone | --count N]   exit 0 when so within 180 s, 1 otherwise
//
// The bound, on the system's clock (a look itself can take a second under an emulated CPU),
// only keeps a broken bus from holding the guest.

#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hid/hid_channel.h"
#include "hid/hid_context.h"
#include "link/boot_settings.h"

namespace {

// Whether the bus shows what the command line waits for: COUNT interfaces (0 and above), or
// with COUNT below 0 one that the channel opens (present) or none (gone).
bool Shown(int count, bool gone) {
    if (count >= 0) {
        return CHidContext().List(kBootVendorId, kBootProductId).size() ==
               static_cast<std::size_t>(count);
    }
    CHidChannel channel;
    const bool present = channel.Find(kBootVendorId, kBootProductId) == 1;
    channel.Close();
    return present != gone;
}

}  // namespace

int main(int argc, char** argv) {
    const bool gone = argc > 1 && std::strcmp(argv[1], "--gone") == 0;
    int count = -1;
    if (argc > 2 && std::strcmp(argv[1], "--count") == 0) {
        char* end = nullptr;
        const long value = std::strtol(argv[2], &end, 10);
        if (end == argv[2] || *end != '\0' || value < 0 || value > 1000) {
            std::fprintf(stderr, "--count takes a number of interfaces\n");
            return 1;
        }
        count = static_cast<int>(value);
    }
    constexpr ULONGLONG kBoundMs = 180000;
    const ULONGLONG startMs = GetTickCount64();
    while (GetTickCount64() - startMs < kBoundMs) {
        if (Shown(count, gone)) {
            return 0;
        }
        Sleep(100);
    }
    if (count >= 0) {
        std::fprintf(stderr, "the bus does not show %d interfaces of the bootloader after 180 s\n",
                     count);
    } else {
        std::fprintf(stderr, "the bootloader's interface is %s after 180 s\n",
                     gone ? "still there" : "not there");
    }
    return 1;
}
