#pragma once
// A USB identity written as "VVVV:PPPP" (vendor and product id), the form that lsusb, udev and
// the build option ZELVOR_BOOT_ID use: four hexadecimal digits each, either case.

// True with both ids set when text is exactly that form; false, leaving them unchanged,
// otherwise (fewer or more digits, signs, spaces, a missing colon).
bool ParseUsbIdentity(const char* text, int& vendorId, int& productId);
