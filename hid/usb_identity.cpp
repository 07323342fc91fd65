#include "hid/usb_identity.h"

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four digits from text; -1 when any is not a hexadecimal digit (the end of the text too).
int FourDigits(const char* text) {
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

}  // namespace

bool ParseUsbIdentity(const char* text, int& vendorId, int& productId) {
    const int vendor = FourDigits(text);
    if (vendor < 0 || text[4] != ':') return false;
    const int product = FourDigits(text + 5);
    if (product < 0 || text[9] != '\0') return false;
    vendorId = vendor;
    productId = product;
    return true;
}
