#pragma once
// UTF-16 text (what Windows hands a program: its command line, its file names) as the UTF-8
// that every program of the tool works in.

#include <string>
#include <string_view>

// The UTF-8 form of text. A surrogate without its partner, which Windows allows in a file name,
// is kept as its own three bytes (as WTF-8 does) rather than replaced by U+FFFD: a replaced
// name could be another file's, while this one is refused where it is opened as a name that is
// not valid UTF-8.
std::string Utf8FromUtf16(std::u16string_view text);
