/*
 * Turns wide text into UTF-8, one code point at a time. Both public functions pick a decoder by
 * the width of the code unit, and both decoders end in Append, which writes one to four bytes.
 * Append does not reject surrogates; the 32-bit decoder replaces values above the last code point
 * before calling it.
 */
#include "text/utf8_from_utf16.h"

#include <type_traits>

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kLastCodePoint = 0x10FFFF;

bool IsHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// code is at most kLastCodePoint.
void Append(std::string& text, char32_t code) {
    const auto byte = [&text](char32_t value) { text += static_cast<char>(value); };
    if (code < 0x80) {
        byte(code);
    } else if (code < 0x800) {
        // U+00E9 gives 0xC3 0xA9: the top bits 3 go into the lead byte, the low six bits 0x29 into
        // the next.
        byte(0xC0 | (code >> 6));
        byte(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        byte(0xE0 | (code >> 12));
        byte(0x80 | ((code >> 6) & 0x3F));
        byte(0x80 | (code & 0x3F));
    } else {
        byte(0xF0 | (code >> 18));
        byte(0x80 | ((code >> 12) & 0x3F));
        byte(0x80 | ((code >> 6) & 0x3F));
        byte(0x80 | (code & 0x3F));
    }
}

// Unit: a 16-bit type (char16_t, or Windows' wchar_t).
template <typename Unit>
std::string FromUtf16(std::basic_string_view<Unit> text) {
    std::string utf8;
    // Enough for the worst case: a single unit needs at most three bytes, and a pair needs four
    // for its two units.
    utf8.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto unit = static_cast<char32_t>(static_cast<std::make_unsigned_t<Unit>>(text[i]));
        const auto next = [&] {
            return static_cast<char32_t>(static_cast<std::make_unsigned_t<Unit>>(text[i + 1]));
        };
        // The bounds test must come before next(), which reads text[i + 1].
        if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(next())) {
            const char32_t low = next();
            ++i;
            // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            Append(utf8, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else {
            Append(utf8, unit);
        }
    }
    return utf8;
}

// Unit: a 32-bit type (Linux's wchar_t, signed there).
template <typename Unit>
std::string FromUtf32(std::basic_string_view<Unit> text) {
    std::string utf8;
    utf8.reserve(text.size() * 4);
    for (const Unit unit : text) {
        // A negative unit becomes a very large unsigned value, so the one upper limit below
        // catches it too.
        const auto code = static_cast<char32_t>(static_cast<std::make_unsigned_t<Unit>>(unit));
        Append(utf8, code <= kLastCodePoint ? code : kReplacement);
    }
    return utf8;
}

}  // namespace

std::string Utf8FromUtf16(std::u16string_view text) {
    return FromUtf16(text);
}

std::string Utf8FromWide(std::wstring_view text) {
    static_assert(sizeof(wchar_t) == 2 || sizeof(wchar_t) == 4);
    if constexpr (sizeof(wchar_t) == 2) {
        return FromUtf16(text);
    } else {
        return FromUtf32(text);
    }
}
