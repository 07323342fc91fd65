#pragma once
// Which attached bootloaders a loop over boards has still to serve. Fed with the listings it
// takes (CHidContext::List, one per look) and told which boards it served, it says which of
// the boards attached now are new. A served board stays served while it stays attached; once
// a listing shows it gone it is forgotten, so that the same board plugged in again, even at
// the same path, is new. That is how a line with two sockets works: the next board is
// plugged, then the old one is pulled, and the old one is never taken for a new one.
//
// A value with no clock and no backend: the caller decides when to look, what it runs on a new
// board and how long it waits. Threads: the caller's only.

#include <vector>

#include "hid/board_choice.h"
#include "hid/bootloader_info.h"

// True when a and b name the same attached board: the same path, the same serial and the same
// location (a board without a serial or a known location compares by what it has). A board
// that takes the path another has just left differs from it by its serial or its socket where
// it has them; one with neither is told apart from the board before only by having been seen
// gone in between. Whether another updater holds it plays no part.
bool IsSameBoard(const BootloaderInfo& a, const BootloaderInfo& b);

class CBoardTracker {
public:
    // Only boards that choice takes are seen at all.
    explicit CBoardTracker(BoardChoice choice = BoardChoice::First());

    // A listing as taken now. Served boards that it does not hold are forgotten.
    void Look(const std::vector<BootloaderInfo>& listed);
    // A run on board has ended, whatever its verdict: the board is not new again while it
    // stays attached.
    void Served(const BootloaderInfo& board);

    // The boards of the last look that the choice takes, that no other updater holds and that
    // were not served while attached, in the listing's order.
    std::vector<BootloaderInfo> NewBoards() const;
    // True when a served board was attached at the last look.
    bool ServedAttached() const;

private:
    bool IsServed(const BootloaderInfo& board) const;

    BoardChoice m_choice;
    std::vector<BootloaderInfo> m_attached;  // the last look's boards that the choice takes
    std::vector<BootloaderInfo> m_served;    // served and not seen gone since
};
