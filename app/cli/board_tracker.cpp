/*
 * Keeps two lists, the chosen boards of the last look and the boards already served, and calls a
 * board new when it is free and not in the second. Look has to run before NewBoards or
 * ServedAttached, since both answer from the last look.
 */
#include "app/cli/board_tracker.h"

#include <algorithm>
#include <utility>

bool IsSameBoard(const BootloaderInfo& a, const BootloaderInfo& b) {
    return a.path == b.path && a.serial == b.serial && a.location == b.location;
}

CBoardTracker::CBoardTracker(BoardChoice choice) : m_choice(std::move(choice)) {}

void CBoardTracker::Look(const std::vector<BootloaderInfo>& listed) {
    m_attached = ChosenBoards(listed, m_choice);
    // Compared with the filtered list: a served board is kept only if this look still finds the
    // same path, serial and location.
    std::erase_if(m_served, [&](const BootloaderInfo& served) {
        return std::none_of(m_attached.begin(), m_attached.end(), [&](const BootloaderInfo& board) {
            return IsSameBoard(board, served);
        });
    });
}

void CBoardTracker::Served(const BootloaderInfo& board) {
    if (!IsServed(board)) m_served.push_back(board);
}

std::vector<BootloaderInfo> CBoardTracker::NewBoards() const {
    std::vector<BootloaderInfo> boards;
    for (const BootloaderInfo& board : m_attached) {
        if (!board.inUse && !IsServed(board)) boards.push_back(board);
    }
    return boards;
}

bool CBoardTracker::ServedAttached() const {
    return std::any_of(m_attached.begin(), m_attached.end(),
                       [&](const BootloaderInfo& board) { return IsServed(board); });
}

bool CBoardTracker::IsServed(const BootloaderInfo& board) const {
    return std::any_of(m_served.begin(), m_served.end(),
                       [&](const BootloaderInfo& served) { return IsSameBoard(board, served); });
}
