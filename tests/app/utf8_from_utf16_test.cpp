// Windows hands the programs UTF-16 (command lines, file names); they work in UTF-8. Every
// name must come through as the same name: characters from every plane exactly, and a
// surrogate without its partner kept as its own bytes, never replaced by another character.

#include "app/utf8_from_utf16.h"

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

}  // namespace
