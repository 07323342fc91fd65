/*
 * Joins path, serial and location, with a dash for an empty serial.
 */
#include "hid/bootloader_info.h"

std::string DescribeBoard(const BootloaderInfo& board) {
    return board.path + ", serial " + (board.serial.empty() ? std::string("-") : board.serial) +
           ", location " + board.location;
}
