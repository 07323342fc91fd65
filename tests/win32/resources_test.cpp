// The dialog app's resource script, compiled into this test and read back as the system reads
// it: the dialog templates item by item, the About item's text, the icon, the manifest and
// the version block.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/win32/resource.h"

namespace {

// One dialog template (DLGTEMPLATEEX) as the resource compiler wrote it.
struct Item {
    // The tests fill Item by position in braces, so the order of these fields is fixed: style,
    // exStyle, position, size, id, class, text.
    DWORD style = 0, exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    // Signed, so that a control written with id 0xFFFFFFFF compares equal to IDC_STATIC, which is
    // -1.
    int id = 0;
    std::string windowClass;
    std::string text;  // a text, or "#" and a resource ordinal
};
struct Template {
    DWORD style = 0, exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::string title;
    int pointSize = 0;
    std::string typeface;
    std::vector<Item> items;
};

// A cursor over resource bytes that only moves forward. It holds no length, so callers must read
// each field in the order and width of the layout, including fields they throw away.
class Reader {
public:
    explicit Reader(const BYTE* at) : m_at(at), m_start(at) {}
    WORD Word() { return Take<WORD>(); }
    DWORD Dword() { return Take<DWORD>(); }
    short Short() { return Take<short>(); }
    BYTE Byte() { return Take<BYTE>(); }
    std::string Text() {  // UTF-16, ASCII only in these resources
        std::string text;
        // The terminating zero is consumed too, which leaves the cursor on the field after the
        // text.
        for (WORD c = Word(); c != 0; c = Word()) text += static_cast<char>(c);
        return text;
    }
    // Reads a field that has three forms: a zero word for nothing, 0xFFFF followed by an ordinal,
    // or a zero-terminated text. The words 0xFFFF 0x0080 give "#128".
    std::string TextOrOrdinal() {
        // Only a peek: when the word is neither marker it is the first character of the text, and
        // Text() must still read it.
        const WORD first = Take<WORD>(false);
        if (first == 0x0000) {
            Word();
            return {};
        }
        if (first == 0xFFFF) {
            Word();
            std::string ordinal = std::to_string(Word());
            ordinal.insert(ordinal.begin(), '#');
            return ordinal;
        }
        return Text();
    }
    // Counts from the start of the resource, not from address zero: a cursor at offset 26 moves to
    // 28, one at 28 stays.
    void AlignDword() {
        while ((m_at - m_start) % 4 != 0) ++m_at;
    }
    void Skip(std::size_t bytes) { m_at += bytes; }

private:
    template <typename T>
    T Take(bool advance = true) {
        T value;
        // Copied rather than read through a cast pointer, because a DWORD may lie at an address
        // that is not a multiple of four.
        std::memcpy(&value, m_at, sizeof value);
        if (advance) m_at += sizeof value;
        return value;
    }
    const BYTE* m_at;
    const BYTE* m_start;
};

// Looks in the running test executable itself. The bytes belong to the loaded module, so callers
// do not free them. A missing resource gives nullptr and leaves *size as it was.
const BYTE* Resource(int id, LPCSTR type, DWORD* size = nullptr) {
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type);
    if (found == nullptr) return nullptr;
    if (size != nullptr) *size = SizeofResource(module, found);
    return static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
}

// The dialog manager's predefined classes may be named or given by ordinal; both are the same.
std::string ClassName(const std::string& nameOrOrdinal) {
    if (nameOrOrdinal == "#128") return "Button";
    if (nameOrOrdinal == "#129") return "Edit";
    if (nameOrOrdinal == "#130") return "Static";
    return nameOrOrdinal;
}

// Walks the template from header to last item with one Reader; a field read too many or too few
// would shift everything behind it. The checks here are EXPECT, since a function that returns a
// value cannot use ASSERT.
Template LoadTemplate(int id) {
    Template t;
    const BYTE* data = Resource(id, MAKEINTRESOURCEA(5));  // RT_DIALOG
    // The failure is recorded and an empty template returned, so the caller goes on and its own
    // comparisons fail too.
    if (data == nullptr) {
        ADD_FAILURE() << "no dialog " << id;
        return t;
    }
    Reader r(data);
    EXPECT_EQ(r.Word(), 1);       // version
    EXPECT_EQ(r.Word(), 0xFFFF);  // an extended template
    r.Dword();                    // help id
    t.exStyle = r.Dword();
    t.style = r.Dword();
    const WORD count = r.Word();
    t.x = r.Short();
    t.y = r.Short();
    t.cx = r.Short();
    t.cy = r.Short();
    EXPECT_EQ(r.TextOrOrdinal(), "");  // no menu
    EXPECT_EQ(r.TextOrOrdinal(), "");  // the standard dialog class
    t.title = r.Text();
    // The font fields exist only when this style bit is set. Reading them without it would eat the
    // start of the first item.
    if (t.style & DS_SETFONT) {
        t.pointSize = r.Word();
        r.Word();  // weight
        r.Byte();  // italic
        r.Byte();  // character set
        t.typeface = r.Text();
    }
    for (WORD i = 0; i < count; ++i) {
        // Each item starts on a 4-byte boundary, but the text or creation data before it can end
        // between two.
        r.AlignDword();
        Item item;
        r.Dword();  // help id
        // The extended item stores the extended style ahead of the style, the reverse of the order
        // in Item.
        item.exStyle = r.Dword();
        item.style = r.Dword();
        item.x = r.Short();
        item.y = r.Short();
        item.cx = r.Short();
        item.cy = r.Short();
        item.id = static_cast<int>(static_cast<LONG>(r.Dword()));
        item.windowClass = ClassName(r.TextOrOrdinal());
        item.text = r.TextOrOrdinal();
        // The inner Word() runs first and moves past the count itself, then Skip jumps over that
        // many bytes; a count of 0 skips nothing.
        r.Skip(r.Word());  // creation data
        t.items.push_back(item);
    }
    return t;
}

// Styles are compared for equality, so a bit added to a dialog or missing from it fails the test.
constexpr DWORD kFrame =
    DS_SETFONT | DS_FIXEDSYS | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr char kButton[] = "Button";
constexpr char kEdit[] = "Edit";
constexpr char kStatic[] = "Static";

// Compares controls by position, so their order in the script counts as well; the dialog manager
// takes its tab order from it.
void ExpectItems(const Template& t, const std::vector<Item>& expected) {
    // Keeps the indexing below in range. A failed ASSERT leaves only this function, and the
    // calling test carries on.
    ASSERT_EQ(t.items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Item& got = t.items[i];
        const Item& want = expected[i];
        // Adds the control's id and text to each failure message in this round of the loop.
        SCOPED_TRACE("control " + std::to_string(want.id) + " \"" + want.text + "\"");
        EXPECT_EQ(got.id, want.id);
        // Class names are case-blind; the resource compiler may write them in capitals.
        EXPECT_EQ(_stricmp(got.windowClass.c_str(), want.windowClass.c_str()), 0)
            << got.windowClass << " != " << want.windowClass;
        EXPECT_EQ(got.text, want.text);
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.cx, want.cx);
        EXPECT_EQ(got.cy, want.cy);
        EXPECT_EQ(got.style, want.style) << std::hex << got.style << " != " << want.style;
        // Compared with 0 and not with want.exStyle, so a value set there in an expected item has
        // no effect.
        EXPECT_EQ(got.exStyle, 0u);
    }
}

TEST(Resources, MainDialogTemplate) {
    const Template t = LoadTemplate(IDD_MAIN_DIALOG);
    EXPECT_EQ(t.style, kFrame | WS_VISIBLE);
    EXPECT_EQ(t.exStyle, static_cast<DWORD>(WS_EX_APPWINDOW));
    EXPECT_EQ(t.x, 0);
    EXPECT_EQ(t.y, 0);
    EXPECT_EQ(t.cx, 208);
    EXPECT_EQ(t.cy, 141);
    EXPECT_EQ(t.title, "Zelvor Updater Ver1.21");
    EXPECT_EQ(t.pointSize, 8);
    EXPECT_EQ(t.typeface, "MS Shell Dlg");
    ExpectItems(
        t,
        {
            {kChild | WS_BORDER, 0, 7, 84, 192, 12, IDC_PROGRESS, "msctls_progress32", ""},
            // The log scrolls: lines above its view can be read again.
            {kChild | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY | WS_BORDER | WS_VSCROLL |
                 WS_TABSTOP,
             0, 7, 7, 191, 71, IDC_LOG, kEdit, ""},
            {kChild | BS_PUSHBUTTON | WS_TABSTOP, 0, 7, 102, 124, 32, IDC_EXEC_UPDATE, kButton,
             "EXEC UPDATE"},
            {kChild | BS_PUSHBUTTON | WS_TABSTOP, 0, 139, 102, 60, 32, IDCANCEL, kButton, "CANCEL"},
        });
}

TEST(Resources, AboutBoxTemplate) {
    const Template t = LoadTemplate(IDD_ABOUTBOX);
    EXPECT_EQ(t.style, kFrame);  // shown by the dialog manager, not visible on creation
    EXPECT_EQ(t.cx, 235);
    EXPECT_EQ(t.cy, 55);
    EXPECT_EQ(t.title, "About Zelvor Updater");
    EXPECT_EQ(t.pointSize, 8);
    EXPECT_EQ(t.typeface, "MS Shell Dlg");
    // Must stop the test on a mismatch, because items[2] is read right after it and again in the
    // expected list.
    ASSERT_EQ(t.items.size(), 4u);
    EXPECT_FALSE(t.items[2].text.empty());  // the second line, ours to choose
    // The icon's "#128" is an ordinal in the text field, which does not go through ClassName and
    // so does not turn into "Button". The third item's text is compared with itself: only its
    // place, size, style, id and class are really checked here.
    ExpectItems(t, {
                       {kChild | SS_ICON, 0, 11, 17, 20, 20, IDC_STATIC, kStatic, "#128"},
                       {kChild | SS_LEFT | SS_NOPREFIX | WS_GROUP, 0, 40, 10, 119, 8,
                        IDC_VERSION_TEXT, kStatic, "Zelvor Updater Version 1.21"},
                       {kChild | SS_LEFT | WS_GROUP, 0, 40, 25, 136, 8, IDC_STATIC, kStatic,
                        t.items[2].text},
                       {kChild | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 0, 178, 7, 50, 16, IDOK,
                        kButton, "OK"},
                   });
}

TEST(Resources, AboutItemTextAndIcon) {
    char text[64] = {};
    // The buffer starts zeroed, so if the string is missing the next check compares against an
    // empty text.
    EXPECT_GT(LoadStringA(GetModuleHandleA(nullptr), IDS_ABOUTBOX, text, sizeof text), 0);
    EXPECT_STREQ(text, "&About Zelvor Updater...");

    // The icon group: one 48 x 48 image with 256 colours (8 bits per pixel).
    const BYTE* group = Resource(IDR_MAINFRAME, MAKEINTRESOURCEA(14));  // RT_GROUP_ICON
    ASSERT_NE(group, nullptr);
    Reader r(group);
    EXPECT_EQ(r.Word(), 0);
    EXPECT_EQ(r.Word(), 1);  // icons
    // The reads that follow describe a single entry, so any other count ends the test here.
    ASSERT_EQ(r.Word(), 1);  // one image
    EXPECT_EQ(r.Byte(), 48);
    EXPECT_EQ(r.Byte(), 48);
    EXPECT_EQ(r.Byte(), 0);  // 256 colours are written as 0
    // A reserved byte, read only to reach the planes.
    r.Byte();
    EXPECT_EQ(r.Word(), 1);  // planes
    EXPECT_EQ(r.Word(), 8);  // bits per pixel
    // The image's size in bytes, not needed here.
    r.Dword();
    // The group names its image by resource id. The resource compiler hands out that number, so it
    // is read here rather than assumed.
    const WORD imageId = r.Word();

    // Transparent pixels (mask bit set) must have a black colour, as the screen is XOR-ed
    // with it; the corners are transparent and the middle is not.
    const BYTE* image = Resource(imageId, MAKEINTRESOURCEA(3));  // RT_ICON
    ASSERT_NE(image, nullptr);
    BITMAPINFOHEADER header;
    std::memcpy(&header, image, sizeof header);
    // The offsets below are worked out for exactly this size and depth, so these checks must end
    // the test when they fail.
    ASSERT_EQ(header.biWidth, 48);
    ASSERT_EQ(header.biHeight, 96);  // colour and mask
    ASSERT_EQ(header.biBitCount, 8);
    const BYTE* palette = image + header.biSize;
    // The palette has 256 entries of 4 bytes, 1024 in all. The colour rows need no padding, as 48
    // bytes is already a multiple of 4.
    const BYTE* colours = palette + 256 * 4;
    const BYTE* mask = colours + 48 * 48;
    constexpr int kMaskStride = 8;  // 48 bits, padded to 4 bytes
    // The leftmost pixel is the highest bit of its byte: x = 10 is byte 1, bit 0x20. Rows are
    // numbered as stored, the same way in mask and colours, so one row index serves both.
    auto transparent = [&](int x, int row) {
        return (mask[row * kMaskStride + x / 8] & (0x80 >> (x % 8))) != 0;
    };
    int transparentPixels = 0;
    for (int row = 0; row < 48; ++row) {
        for (int x = 0; x < 48; ++x) {
            if (!transparent(x, row)) continue;
            ++transparentPixels;
            // The colour byte is an index into the palette. An entry holds blue, green, red and an
            // unused fourth byte, which the check leaves out.
            const BYTE* colour = palette + 4 * colours[row * 48 + x];
            ASSERT_EQ(colour[0] | colour[1] | colour[2], 0) << "pixel " << x << ", " << row;
        }
    }
    // Without this, a mask with no bit set would pass the loop above without a single colour being
    // checked.
    EXPECT_GT(transparentPixels, 0);
    EXPECT_TRUE(transparent(0, 0) && transparent(47, 47));
    EXPECT_FALSE(transparent(24, 24));

    // Loaded without LR_SHARED, so the icon is the test's own and is destroyed at the end.
    HICON icon = static_cast<HICON>(LoadImageA(
        GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME), IMAGE_ICON, 48, 48, 0));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    // GetIconInfo creates new bitmaps for the caller, so both must be deleted apart from the icon.
    // The colour bitmap is null for a black and white icon.
    ASSERT_TRUE(GetIconInfo(icon, &info));
    EXPECT_NE(info.hbmMask, nullptr);  // the corners are transparent
    DeleteObject(info.hbmMask);
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    DestroyIcon(icon);
}

TEST(Resources, Manifest) {
    DWORD size = 0;
    // Id 1 is where Windows looks for the manifest of an executable.
    const BYTE* data = Resource(1, MAKEINTRESOURCEA(24), &size);  // RT_MANIFEST
    ASSERT_NE(data, nullptr);
    // Built with the resource's size, since the data need not end in a zero.
    const std::string manifest(reinterpret_cast<const char*>(data), size);
    const char* const expected[] = {
        "name=\"Microsoft.Windows.Orvalen\" version=\"1.0.0.0\"",
        "processorArchitecture=\"amd64\"",
        "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
        "level=\"asInvoker\" uiAccess=\"false\"",
    };
    // Attributes may be wrapped over lines; compare with white space collapsed.
    std::string flat;
    for (char c : manifest) {
        if (c == '\r' || c == '\n' || c == ' ') {
            // A run of line ends and spaces becomes one space, and a run at the very start is
            // dropped: "a", CR LF, two spaces, "b" gives "a b". Tabs are kept as they are.
            if (!flat.empty() && flat.back() != ' ') flat += ' ';
        } else {
            flat += c;
        }
    }
    for (const char* text : expected) EXPECT_NE(flat.find(text), std::string::npos) << text;
}

TEST(Resources, VersionBlock) {
    char path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, path, MAX_PATH), 0u);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    ASSERT_GT(size, 0u);
    // VerQueryValueA returns pointers into this buffer, so it must outlive fixed, translation and
    // value.
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    // Each DWORD packs two 16-bit parts: 0x00010000 and 0x00000001 read as 1.0.0.1. The product
    // version has the same numbers here, while its string below is "1.21".
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    // The length is in bytes: one language and code page pair is two WORDs.
    ASSERT_GE(length, 4u);
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 1252);

    struct Case {
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"FileDescription", "Zelvor Updater Application"},
        {"ProductName", "Zelvor Updater Application"},
        {"FileVersion", "1.0.0.1"},
        {"ProductVersion", "1.21"},
        {"InternalName", "Zelvor_Updater_Ver121.exe"},
        {"OriginalFilename", "Zelvor_Updater_Ver121.exe"},
    };
    for (const Case& c : cases) {
        // The key's middle part is the translation pair in hexadecimal: language 0409, then code
        // page 1252 as 04E4.
        const std::string key = std::string("\\StringFileInfo\\040904E4\\") + c.name;
        char* value = nullptr;
        ASSERT_TRUE(
            VerQueryValueA(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &length))
            << c.name;
        EXPECT_STREQ(value, c.value) << c.name;
    }
}

}  // namespace
