#pragma once
// zelvor-updater-cli --list: every attached bootloader with the identity, one per line, so
// that a person or a script can see the boards and choose one (--device, --serial,
// --location). Text: "PATH  serial S  location L  free" ("serial -" without one; "in use"
// when another updater holds it). --json: one object per bootloader:
//   {"event":"device","path":"/dev/hidraw3","serial":"0042","location":"1-1.4","in_use":false}
// With none attached, the reason line that "Device opened failed" has (text: on err; JSON: a
// "log" event) and the exit code 3. Listing keeps nothing open and holds no lock.

#include <cstdio>

#include "hid/hid_context.h"

// Lists the bootloaders of devices with the USB identity; returns the exit code (0 when at
// least one is attached, 3 when none).
int ListBoards(const CHidContext& devices, int vendorId, int productId, bool json, std::FILE* out,
               std::FILE* err);
