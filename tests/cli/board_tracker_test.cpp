// The loop's record of boards served, over sequences of listings as the loop takes them, one
// per look (a look every 250 ms while it waits; none while a run is going). Each case drives
// it as the loop does: after each look, a new board is served at once (its run ends before
// the next look); otherwise the loop waits while a served board is attached, or starts a run
// that waits for a board when none is.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cli/board_tracker.h"

namespace {

BootloaderInfo Board(const char* path, const char* serial = "",
                     const char* location = kUnknownLocation, bool inUse = false) {
    return {path, serial, location, inUse};
}

// Per look: the path of the board served then; "=" while a served board is still attached
// and nothing is new; "-" when none is attached and nothing is new.
std::string Drive(const BoardChoice& choice,
                  const std::vector<std::vector<BootloaderInfo>>& looks) {
    CBoardTracker tracker(choice);
    std::string seen;
    for (const std::vector<BootloaderInfo>& listed : looks) {
        tracker.Look(listed);
        const std::vector<BootloaderInfo> boards = tracker.NewBoards();
        if (!seen.empty()) seen += ' ';
        if (!boards.empty()) {
            seen += boards.front().path;
            tracker.Served(boards.front());
        } else {
            seen += tracker.ServedAttached() ? "=" : "-";
        }
    }
    return seen;
}

TEST(BoardTracker, ServesEachBoardOnceWhileItStaysAttached) {
    const BootloaderInfo a = Board("/dev/hidraw0", "0001", "1-1.3");
    const BootloaderInfo b = Board("/dev/hidraw1", "0002", "1-1.4");
    const BootloaderInfo bAtA = Board("/dev/hidraw0", "0002", "1-1.3");  // in A's socket
    const BootloaderInfo d = Board("/dev/hidraw2", "0003", "1-1.5");
    // Serial-less boards where the system gives no location, as uhid makes them.
    const BootloaderInfo u0 = Board("/dev/hidraw0");
    const BootloaderInfo u1 = Board("/dev/hidraw1");
    struct Case {
        const char* name;
        BoardChoice choice;
        std::vector<std::vector<BootloaderInfo>> looks;
        const char* served;
    };
    const Case cases[] = {
        {"two sockets: the next plugged, then the old pulled",
         BoardChoice::First(),
         {{a}, {a, b}, {b}, {}},
         "/dev/hidraw0 /dev/hidraw1 = -"},
        {"the same board stays", BoardChoice::First(), {{a}, {a}, {a}}, "/dev/hidraw0 = ="},
        {"one socket, a gap of a look period",
         BoardChoice::First(),
         {{a}, {}, {bAtA}},
         "/dev/hidraw0 - /dev/hidraw0"},
        {"one socket, a gap between looks: the serial tells the boards apart",
         BoardChoice::First(),
         {{a}, {bAtA}, {bAtA}},
         "/dev/hidraw0 /dev/hidraw0 ="},
        {"serial-less, the next plugged before the old is pulled",
         BoardChoice::First(),
         {{u0}, {u0, u1}, {u1}, {}},
         "/dev/hidraw0 /dev/hidraw1 = -"},
        {"serial-less, replugged at the same path after it was seen gone",
         BoardChoice::First(),
         {{u0}, {}, {}, {u0}},
         "/dev/hidraw0 - - /dev/hidraw0"},
        {"serial-less, replugged between two looks: nothing tells it from the one served",
         BoardChoice::First(),
         {{u0}, {u0}},
         "/dev/hidraw0 ="},
        {"three at once, one after another",
         BoardChoice::First(),
         {{a, b, d}, {a, b, d}, {a, b, d}, {a, b, d}},
         "/dev/hidraw0 /dev/hidraw1 /dev/hidraw2 ="},
        {"a board that the choice excludes is never served",
         BoardChoice::BySerial("0002"),
         {{a}, {a, b}, {a, b}, {a}},
         "- /dev/hidraw1 = -"},
        {"the chosen socket, with another board beside it",
         BoardChoice::ByLocation("1-1.3"),
         {{a}, {a, b}, {b}, {b, bAtA}},
         "/dev/hidraw0 = - /dev/hidraw0"},
        {"held by another updater: new once it is free",
         BoardChoice::First(),
         {{Board("/dev/hidraw0", "0001", "1-1.3", true)}, {a}, {a}},
         "- /dev/hidraw0 ="},
        {"a served board held by another updater is still the one served",
         BoardChoice::First(),
         {{a}, {Board("/dev/hidraw0", "0001", "1-1.3", true)}, {a}},
         "/dev/hidraw0 = ="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Drive(c.choice, c.looks), c.served);
    }
}

// A board served before the first look (the loop's first run finds its board itself) is known
// at the look after its run.
TEST(BoardTracker, KnowsABoardServedBeforeAnyLook) {
    const BootloaderInfo a = Board("/dev/hidraw0", "0001");
    const BootloaderInfo b = Board("/dev/hidraw1", "0002");
    CBoardTracker tracker;
    tracker.Served(a);
    tracker.Look({a, b});
    EXPECT_TRUE(tracker.ServedAttached());
    EXPECT_EQ(tracker.NewBoards(), std::vector<BootloaderInfo>{b});
    tracker.Look({b});
    EXPECT_FALSE(tracker.ServedAttached());
    tracker.Look({a, b});
    EXPECT_EQ(tracker.NewBoards(), (std::vector<BootloaderInfo>{a, b}));
}

}  // namespace
