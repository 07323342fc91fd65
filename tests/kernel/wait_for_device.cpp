// zelvor_wait_for_device.exe: waits until the bootloader's HID interface is there (or, with
// --gone, until it is not) as the Windows backend finds it. The Windows kernel test runs it
// under Wine before each scenario: Wine's HID bus shows a device that has just been plugged or
// pulled only after a moment. Finding opens and closes the interface's handles and sends the
// device nothing, so its record of requests stays the scenario's own.
//
//   zelvor_wait_for_device.exe [--gone]    exit 0 when so within 300 s, 1 otherwise
//
// The bound only keeps a broken bus from holding the guest: on a busy host, Wine under an
// emulated CPU has taken more than 60 s to show that a device went.

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "hid/hid_channel.h"
#include "link/boot_settings.h"

int main(int argc, char** argv) {
    const bool gone = argc > 1 && std::strcmp(argv[1], "--gone") == 0;
    constexpr int kBoundMs = 300000;
    for (int waitedMs = 0; waitedMs < kBoundMs; waitedMs += 100) {
        CHidChannel channel;
        const bool present = channel.Find(kBootVendorId, kBootProductId) == 1;
        channel.Close();
        if (present != gone) {
            return 0;
        }
        Sleep(100);
    }
    std::fprintf(stderr, "the bootloader's interface is %s after 300 s\n",
                 gone ? "still there" : "not there");
    return 1;
}
