#pragma once
// Which attached bootloader a run is for: the first free one (the rule when nobody chooses),
// or exactly the one with a given path, serial number or location, and no other.

#include <string>
#include <vector>

#include "hid/bootloader_info.h"

struct BoardChoice {
    enum class By { First, Path, Serial, Location };
    By by = By::First;
    std::string value;  // the path, serial or location asked for; empty for First

    static BoardChoice First() { return {}; }
    static BoardChoice ByPath(std::string path) { return {By::Path, std::move(path)}; }
    static BoardChoice BySerial(std::string serial) { return {By::Serial, std::move(serial)}; }
    static BoardChoice ByLocation(std::string location) {
        return {By::Location, std::move(location)};
    }

    // True for every board when First; else when the board's path, serial or location equals
    // value exactly (a board without a serial never matches a serial).
    bool Matches(const BootloaderInfo& board) const;
    // "the bootloader at /dev/hidraw3", "the bootloader with serial 0042", "the bootloader at
    // location 1-1.4"; for First: "a bootloader".
    std::string Describe() const;
    // "The bootloader with serial 0042 is not attached": the reason line when no attached
    // board matches.
    std::string MissingText() const;
    bool operator==(const BoardChoice&) const = default;
};

// The boards that choice matches, in the order of boards.
std::vector<BootloaderInfo> ChosenBoards(const std::vector<BootloaderInfo>& boards,
                                         const BoardChoice& choice);
