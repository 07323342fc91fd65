// zelvor_wait_for_device.exe: waits until the bootloader's HID interface is there (or, with
// --gone, until it is not) as the Windows backend finds it. The Windows kernel test runs it
// under Wine before each scenario: Wine's HID bus shows a device that has just been plugged or
// pulled only after a moment. Finding opens and closes the interface's handles and sends the
// device nothing, so its record of requests stays the scenario's own.
//
//   zelvor_wait_for_device.exe [--gone]    exit 0 when so within 180 s, 1 otherwise
//
// The bound, on the system's clock (a look itself can take a second under an emulated CPU),
// only keeps a broken bus from holding the guest.

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "hid/hid_channel.h"
#include "link/boot_settings.h"

int main(int argc, char** argv) {
    const bool gone = argc > 1 && std::strcmp(argv[1], "--gone") == 0;
    constexpr ULONGLONG kBoundMs = 180000;
    const ULONGLONG startMs = GetTickCount64();
    while (GetTickCount64() - startMs < kBoundMs) {
        CHidChannel channel;
        const bool present = channel.Find(kBootVendorId, kBootProductId) == 1;
        channel.Close();
        if (present != gone) {
            return 0;
        }
        Sleep(100);
    }
    std::fprintf(stderr, "the bootloader's interface is %s after 180 s\n",
                 gone ? "still there" : "not there");
    return 1;
}
