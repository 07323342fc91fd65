// The reason line before "Device opened failed": its texts, which a test on a real kernel looks
// for word for word, and which of several reasons a search keeps.

#include "hid/find_failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Kind = CFindFailure::Kind;

// Each text is built while the table is filled, so the loop only compares strings. The IDs are
// padded to four hexadecimal digits but not cut to four: 0x0001 gives 0001, and 0x11209 gives
// 11209. EACCES and EPERM share one wording, ENOENT and EBUSY carry the system's own, and code 0
// has a fixed text because there is no error to describe.
TEST(FindFailure, Texts) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // Where the system words the reason, the expectation calls strerror too: that text belongs to
    // the C library and can differ between machines.
    const Case cases[] = {
        {"not attached", NotAttachedText(0x1209, 0x0001),
         "No bootloader (USB 1209:0001) is attached"},
        {"not attached, hexadecimal in lower case", NotAttachedText(0x04D8, 0xFA3C),
         "No bootloader (USB 04d8:fa3c) is attached"},
        {"not attached, above 16 bits", NotAttachedText(0x11209, 0x0001),
         "No bootloader (USB 11209:0001) is attached"},
        {"in use", InUseText("/dev/hidraw3"),
         "The bootloader at /dev/hidraw3 is in use by another updater"},
        {"no permission", OpenErrorText("/dev/hidraw3", EACCES),
         "The bootloader at /dev/hidraw3 cannot be opened: permission denied (install the udev "
         "rule, see README)"},
        {"operation not permitted", OpenErrorText("/dev/hidraw0", EPERM),
         "The bootloader at /dev/hidraw0 cannot be opened: permission denied (install the udev "
         "rule, see README)"},
        {"gone since the enumeration", OpenErrorText("/dev/hidraw3", ENOENT),
         "The bootloader at /dev/hidraw3 cannot be opened: " + std::string(std::strerror(ENOENT))},
        {"busy", OpenErrorText("/dev/hidraw1", EBUSY),
         "The bootloader at /dev/hidraw1 cannot be opened: " + std::string(std::strerror(EBUSY))},
        {"no error code", OpenErrorText("/dev/hidraw3", 0),
         "The bootloader at /dev/hidraw3 cannot be opened: no reason given"},
        {"not the bootloader's reports", NotBootloaderText("/dev/hidraw0", 8, 1),
         "The HID interface at /dev/hidraw0 has the bootloader's USB identity but is not the "
         "bootloader: its reports are 8 bytes in and 1 out, not 64"},
        {"worded by the platform", CannotOpenText("\\\\?\\hid#x", "CreateFileA(write) failed"),
         "The bootloader at \\\\?\\hid#x cannot be opened: CreateFileA(write) failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, c.expected);
    }
}

// The rows fix a ranking, from strongest to weakest: Permission, InUse, Failed, NotBootloader,
// NotAttached. A note replaces the kept one only if it ranks higher, so the order in which a
// search meets its interfaces matters only between notes of equal rank, where the first wins.
TEST(FindFailure, TheMostTellingReasonIsKept) {
    struct Note {
        Kind kind;
        const char* text;
    };
    struct Case {
        const char* name;
        std::vector<Note> notes;
        Kind kind;
        const char* text;
    };
    // Expected when nothing is noted, so its IDs must match those given to the constructor in the
    // loop.
    const char* notAttached = "No bootloader (USB 1209:0001) is attached";
    const Case cases[] = {
        {"nothing noted: not attached", {}, Kind::NotAttached, notAttached},
        {"another interface beats not attached",
         {{Kind::NotBootloader, "o"}},
         Kind::NotBootloader,
         "o"},
        {"a failure beats another interface",
         {{Kind::NotBootloader, "o"}, {Kind::Failed, "f"}},
         Kind::Failed,
         "f"},
        {"a failure beats not attached", {{Kind::Failed, "f"}}, Kind::Failed, "f"},
        {"in use beats a failure", {{Kind::Failed, "f"}, {Kind::InUse, "u"}}, Kind::InUse, "u"},
        {"a failure does not replace in use",
         {{Kind::InUse, "u"}, {Kind::Failed, "f"}},
         Kind::InUse,
         "u"},
        {"permission beats in use",
         {{Kind::InUse, "u"}, {Kind::Permission, "p"}},
         Kind::Permission,
         "p"},
        {"in use does not replace permission",
         {{Kind::Permission, "p"}, {Kind::InUse, "u"}},
         Kind::Permission,
         "p"},
        {"of one kind the first is kept",
         {{Kind::InUse, "u1"}, {Kind::InUse, "u2"}},
         Kind::InUse,
         "u1"},
        {"not attached noted later changes nothing",
         {{Kind::Failed, "f"}, {Kind::NotAttached, "n"}},
         Kind::Failed,
         "f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each row, since a reason kept from the row before could outrank this
        // row's notes.
        CFindFailure failure(0x1209, 0x0001);
        // With {InUse "u"}, {Failed "f"} the first note replaces the initial NotAttached and the
        // second ranks too low to replace it, which leaves InUse and "u".
        for (const Note& note : c.notes) failure.Note(note.kind, note.text);
        EXPECT_EQ(failure.Which(), c.kind);
        // Kind and text have to change together. In the row with "u1" and "u2" the kind is the
        // same either way, so only the text shows which note was kept.
        EXPECT_EQ(failure.Text(), c.text);
    }
}

// The caller passes an error code and the kind follows from it. The three calls rise in rank, so
// each replaces the reason before it.
TEST(FindFailure, OpenErrorsAreSortedByTheirCode) {
    // Two interfaces: one gone, one without permission; then one held by another updater.
    CFindFailure failure(0x1209, 0x0001);
    failure.NoteOpenError("/dev/hidraw1", ENOENT);
    EXPECT_EQ(failure.Which(), Kind::Failed);
    failure.NoteInUse("/dev/hidraw2");
    EXPECT_EQ(failure.Text(), "The bootloader at /dev/hidraw2 is in use by another updater");
    // EACCES becomes Permission and outranks the device in use, though it comes last; sorted as
    // Failed, like ENOENT, it would have been dropped.
    failure.NoteOpenError("/dev/hidraw3", EACCES);
    EXPECT_EQ(failure.Which(), Kind::Permission);
    EXPECT_EQ(failure.Text(), OpenErrorText("/dev/hidraw3", EACCES));
}

}  // namespace
