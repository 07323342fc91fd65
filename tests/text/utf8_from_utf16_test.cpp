// Windows hands the programs UTF-16 (command lines, file names, device strings), hidapi on Linux
// whole code points in wchar_t; they work in UTF-8. Every name must come through as the same
// name: characters from every plane exactly, and a surrogate without its partner kept as its
// own bytes, never replaced by another character.

#include "text/utf8_from_utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8FromUtf16, EveryNameComesThroughAsItself) {
    struct Case {
        const char* name;
        std::u16string utf16;
        std::string utf8;
    };
    const Case cases[] = {
        {"empty", u"", ""},
        {"ASCII, with a path's separators", u"C:\\fw\\Zelvor_Ver121_Main.hex",
         "C:\\fw\\Zelvor_Ver121_Main.hex"},
        {"two-byte forms", u"Größe",
         "Gr\xC3\xB6\xC3\x9F"
         "e"},
        {"largest one-, two- and three-byte characters", u"\u007F\u07FF\uFFFF",
         "\x7F\xDF\xBF\xEF\xBF\xBF"},
        {"CJK", u"固件.hex", "\xE5\x9B\xBA\xE4\xBB\xB6.hex"},
        {"a surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"the last code point", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        {"a high surrogate at the end", std::u16string{u'a', char16_t{0xD83D}}, "a\xED\xA0\xBD"},
        {"a low surrogate alone", std::u16string{char16_t{0xDE00}, u'b'},
         "\xED\xB8\x80"
         "b"},
        {"a high surrogate before no low one", std::u16string{char16_t{0xD800}, u'c'},
         "\xED\xA0\x80"
         "c"},
        {"two high surrogates, then a low one", std::u16string{0xD800, 0xD83D, 0xDE00},
         "\xED\xA0\x80\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8FromUtf16(c.utf16), c.utf8) << c.name;
    }
}

// The same names in wchar_t, whichever width this platform gives it.
TEST(Utf8FromWide, EveryNameComesThroughAsItself) {
    struct Case {
        const char* name;
        std::wstring wide;
        std::string utf8;
    };
    const Case cases[] = {
        {"empty", L"", ""},
        {"ASCII", L"BL-0042", "BL-0042"},
        {"two- and three-byte forms", L"Gr\u00F6\u00DFe \u56FA",
         "Gr\xC3\xB6\xC3\x9F"
         "e \xE5\x9B\xBA"},
        {"a character beyond the first plane", L"\U0001F600", "\xF0\x9F\x98\x80"},
        {"the last code point", L"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        {"a high surrogate at the end", std::wstring{L'a', wchar_t{0xD83D}}, "a\xED\xA0\xBD"},
        {"a low surrogate alone", std::wstring{wchar_t{0xDE00}, L'b'},
         "\xED\xB8\x80"
         "b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8FromWide(c.wide), c.utf8) << c.name;
    }
}

// Where wchar_t holds code points (Linux), a value that is none has no UTF-8 bytes: it must not
// come out as bytes that a reader would take for another character, or cut short.
TEST(Utf8FromWide, NoCodePointBecomesTheReplacementCharacter) {
    if constexpr (sizeof(wchar_t) == 2) {
        GTEST_SKIP() << "wchar_t holds UTF-16 code units here: every value is a unit";
    } else {
        struct Case {
            const char* name;
            wchar_t value;
        };
        const Case cases[] = {
            {"one past the last code point", static_cast<wchar_t>(0x110000)},
            {"the largest 21-bit value", static_cast<wchar_t>(0x1FFFFF)},
            {"a negative wchar_t", static_cast<wchar_t>(-1)},
        };
        for (const Case& c : cases) {
            const std::wstring wide{L'x', c.value, L'y'};
            EXPECT_EQ(Utf8FromWide(wide), "x\xEF\xBF\xBDy") << c.name;
        }
    }
}

}  // namespace
