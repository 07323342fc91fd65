#pragma once
// The terminal tool's command line:
//   zelvor-updater-cli [--verify | --if-different] [--device PATH | --serial S |
//                      --location L | --all] [--id VVVV:PPPP] [--wait[=SECONDS]] [--loop]
//                      [--json] [FILE]
//   zelvor-updater-cli --list [--id VVVV:PPPP] [--json]
//   zelvor-updater-cli --help | --version
// Options may come in any order, before or after FILE; "--" ends them (a FILE that begins
// with '-'). Nothing is guessed: an unknown option, a second FILE or a bad number is an error.

#include <cstdint>
#include <string>

#include "app/run_settings.h"
#include "hid/board_choice.h"

struct CliOptions {
    static constexpr std::uint32_t kWaitForever = 0;

    bool help = false;
    bool version = false;
    // --wait: look for the bootloader every 250 ms until it appears, for waitSeconds at most
    // (kWaitForever: no limit).
    bool wait = false;
    std::uint32_t waitSeconds = kWaitForever;
    // --loop: update board after board until stopped; waits for each board as --wait does.
    bool loop = false;
    // --json: JSON Lines on standard output instead of the text log.
    bool json = false;
    // --list: list the attached bootloaders instead of updating.
    bool list = false;
    // --all: every attached free bootloader at once, each in a board run of its own (never
    // with a board choice; with --loop, every socket on its own).
    bool all = false;
    // --id VVVV:PPPP: the bootloader's USB identity, when it is not the build's.
    int vendorId = kBootVendorId;
    int productId = kBootProductId;
    // --device PATH, --serial S, --location L: exactly that board (one of them at most).
    BoardChoice board;
    // --verify: VerifyOnly; --if-different: UpdateIfDifferent (one of them at most).
    UpdatePlan plan = UpdatePlan::Update;
    // FILE: the firmware file; empty for the fixed name beside the program.
    std::string firmwarePath;
};

// False with the reason in error (one line, no program name) when the command line is wrong.
bool ParseCliOptions(int argc, const char* const* argv, CliOptions& options, std::string& error);

// Whether the command line asks for --json (before any "--"), whatever else it holds: a
// refused command line is then told as one JSON line too.
bool AsksForJson(int argc, const char* const* argv);

// The --help text.
std::string CliUsage();
