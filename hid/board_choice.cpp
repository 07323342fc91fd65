/*
 * Filters listed boards by one criterion and words that criterion for messages. ChosenBoards puts
 * every board to Matches, and MissingText builds on Describe, so a change of wording there shows
 * in both.
 */
#include "hid/board_choice.h"

bool BoardChoice::Matches(const BootloaderInfo& board) const {
    switch (by) {
        case By::First:
            return true;
        case By::Path:
            return board.path == value;
        case By::Serial:
            // Without the first test an empty value would select a board that has no serial.
            return !board.serial.empty() && board.serial == value;
        case By::Location:
            return board.location == value;
    }
    return false;
}

std::string BoardChoice::Describe() const {
    switch (by) {
        case By::First:
            break;
        case By::Path:
            return "the bootloader at " + value;
        case By::Serial:
            return "the bootloader with serial " + value;
        case By::Location:
            return "the bootloader at location " + value;
    }
    return "a bootloader";
}

std::vector<BootloaderInfo> ChosenBoards(const std::vector<BootloaderInfo>& boards,
                                         const BoardChoice& choice) {
    std::vector<BootloaderInfo> chosen;
    for (const BootloaderInfo& board : boards) {
        if (choice.Matches(board)) chosen.push_back(board);
    }
    return chosen;
}

std::string BoardChoice::MissingText() const {
    std::string text = Describe() + " is not attached";
    // Shifts by the fixed distance between the cases, 't' (116) to 'T' (84) in ASCII; another kind
    // of first character would be garbled.
    text[0] = static_cast<char>(text[0] - 'a' + 'A');  // every description begins in lower case
    return text;
}
