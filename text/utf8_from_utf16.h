#pragma once
// The system's wide text (Windows: command lines, file names, device strings and messages;
// hidapi: a device's serial) as the UTF-8 that every part of the tool works in. The one
// conversion: each part that meets wide text calls it, so that a name comes through the same
// wherever it is read.

#include <string>
#include <string_view>

// The UTF-8 form of UTF-16 text. A surrogate without its partner, which Windows allows in a
// file name, is kept as its own three bytes (as WTF-8 does) rather than replaced by U+FFFD: a
// replaced name could be another file's, while this one is refused where it is opened as a
// name that is not valid UTF-8.
std::string Utf8FromUtf16(std::u16string_view text);

// The UTF-8 form of wchar_t text as the platform holds it: UTF-16 code units on Windows (read
// as Utf8FromUtf16 reads them), whole code points on Linux. There a surrogate code point is kept
// as its three bytes as well, and a value that is no code point (above U+10FFFF, or negative)
// becomes U+FFFD: UTF-8 has no bytes for it.
std::string Utf8FromWide(std::wstring_view text);
