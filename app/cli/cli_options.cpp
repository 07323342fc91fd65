/*
 * Reads the command line into a CliOptions in one pass from left to right, stopping with a
 * one-line error at the first argument it cannot accept. Options that need a value share a lambda,
 * which may step the loop's index past that value. Rules that span several options, such as what
 * --list excludes, are checked after the loop, when the order of the arguments no longer matters.
 * AsksForJson scans the same arguments on its own, and CliUsage builds the help text; neither
 * depends on a parse.
 */
#include "app/cli/cli_options.h"

#include <cstring>
#include <string_view>

#include "firmware/hex_file.h"
#include "hid/usb_identity.h"
#include "link/boot_settings.h"

namespace {

// --wait with its value in the same argument; the seconds follow the '='.
constexpr std::string_view kWaitWithSeconds = "--wait=";

// The most --wait accepts: a day; more is surely a typing error.
constexpr std::uint32_t kMaxWaitSeconds = 86400;

// Takes digits alone, so a sign, a space or a decimal point is refused, and seconds is written
// only on success. Leading zeros pass: "007" gives 7.
bool ParseSeconds(const char* text, std::uint32_t& seconds) {
    if (*text == '\0') return false;
    std::uint32_t value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + static_cast<std::uint32_t>(*c - '0');
        // Checked after each digit, which also keeps the multiplication in range: value is at most
        // 86400 before it, so the result is at most 864009. "86401" still passes at 8640 and is
        // refused at its last digit.
        if (value > kMaxWaitSeconds) return false;
    }
    if (value == 0) return false;  // "no wait" is the default; --wait=0 is likely a mistake
    seconds = value;
    return true;
}

}  // namespace

// error must be empty on entry, because a non-empty error is how a missing value is noticed after
// takeValue. On failure options keeps whatever the earlier arguments set. --help and --version do
// not end the parse, so a bad argument after them still fails it.
bool ParseCliOptions(int argc, const char* const* argv, CliOptions& options, std::string& error) {
    bool optionsEnded = false;
    bool haveFile = false;
    bool planGiven = false;
    // --device PATH or --device=PATH, and the same for --serial and --location.
    const auto takeValue = [&](int& i, const char* name, std::string& value) {
        const std::size_t length = std::strlen(name);
        const char* argument = argv[i];
        // A matching prefix is not enough; the character after the name decides. "--device=X" and
        // "--device" match, while "--devices" returns false and ends up as an unknown option.
        if (std::strncmp(argument, name, length) != 0) return false;
        if (argument[length] == '=') {
            value = argument + length + 1;
        } else if (argument[length] == '\0' && i + 1 < argc) {
            // The next argument is the value whatever it looks like, even with a leading '-'.
            // Moving i keeps the main loop from reading it again as an option or as FILE.
            value = argv[++i];
        } else if (argument[length] == '\0') {
            error = std::string(name) + " needs a value";
            value.clear();
            // True although there is no value: the option was recognised, and the caller finds the
            // failure in error.
            return true;
        } else {
            return false;
        }
        // Catches "--serial=" and an empty following argument alike.
        if (value.empty()) error = std::string(name) + " needs a value";
        return true;
    };
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        std::string value;
        // A lone "-" counts as a file name, and so does every argument after "--".
        const bool isOption = !optionsEnded && argument[0] == '-' && argument[1] != '\0';
        if (!isOption) {
            if (haveFile) {
                error = std::string("one firmware file at a time: ") + argument;
                return false;
            }
            options.firmwarePath = argument;
            haveFile = true;
        } else if (std::strcmp(argument, "--") == 0) {
            optionsEnded = true;
        } else if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            options.help = true;
        } else if (std::strcmp(argument, "--version") == 0) {
            options.version = true;
        } else if (std::strcmp(argument, "--loop") == 0) {
            options.loop = true;
        } else if (std::strcmp(argument, "--json") == 0) {
            options.json = true;
        } else if (std::strcmp(argument, "--list") == 0) {
            options.list = true;
        } else if (std::strcmp(argument, "--all") == 0) {
            options.all = true;
        } else if (std::strcmp(argument, "--verify") == 0 ||
                   std::strcmp(argument, "--if-different") == 0) {
            // The third character tells the two names apart: 'v' in --verify, 'i' in
            // --if-different.
            const UpdatePlan plan =
                argument[2] == 'v' ? UpdatePlan::VerifyOnly : UpdatePlan::UpdateIfDifferent;
            // Compared only once a plan was given, since the default Update would differ from the
            // first one. Repeating the same option is accepted.
            if (planGiven && plan != options.plan) {
                error = "--verify and --if-different exclude each other";
                return false;
            }
            planGiven = true;
            options.plan = plan;
        } else if (const bool path = takeValue(i, "--device", value),
                   serial = !path && takeValue(i, "--serial", value),
                   location = !path && !serial && takeValue(i, "--location", value);
                   path || serial || location) {
            if (!error.empty()) return false;
            const BoardChoice choice = path     ? BoardChoice::ByPath(value)
                                       : serial ? BoardChoice::BySerial(value)
                                                : BoardChoice::ByLocation(value);
            // An equal choice given twice passes; another kind or another value is refused.
            // "--serial 42 --serial 42" is accepted, "--serial 42 --serial 43" is not.
            if (options.board.by != BoardChoice::By::First && !(options.board == choice)) {
                error =
                    "one board at a time: --device, --serial and --location exclude each "
                    "other";
                return false;
            }
            options.board = choice;
        } else if (takeValue(i, "--id", value)) {
            if (!error.empty()) return false;
            // Never a guess at a mistyped identity: another device could answer to it.
            if (!ParseUsbIdentity(value.c_str(), options.vendorId, options.productId)) {
                error = "--id takes VVVV:PPPP, four hexadecimal digits each: " + value;
                return false;
            }
        } else if (std::strcmp(argument, "--wait") == 0) {
            options.wait = true;
            // Set again in case an earlier --wait=SECONDS left a limit. The last form given wins:
            // "--wait=5 --wait" has no limit, "--wait --wait=5" has one of 5 seconds.
            options.waitSeconds = CliOptions::kWaitForever;
        } else if (std::string_view(argument).starts_with(kWaitWithSeconds)) {
            // Only the form with '=' gets here; something like "--waiting" matches neither test
            // and is an unknown option.
            if (!ParseSeconds(argument + kWaitWithSeconds.size(), options.waitSeconds)) {
                error = std::string("--wait=SECONDS takes a whole number of seconds from 1 to ") +
                        std::to_string(kMaxWaitSeconds) + ": " + argument;
                return false;
            }
            options.wait = true;
        } else {
            error = std::string("unknown option ") + argument;
            return false;
        }
    }
    // Tested before the --all rule below, so --list together with --all gets the message about
    // --list.
    if (options.list && (haveFile || options.loop || options.wait || planGiven || options.all ||
                         options.board.by != BoardChoice::By::First)) {
        error = "--list takes no FILE and no option but --id and --json";
        return false;
    }
    if (options.all && options.board.by != BoardChoice::By::First) {
        error = "--all takes every attached board: --device, --serial and --location choose one";
        return false;
    }
    return true;
}

// ParseCliOptions stops at the first bad argument, so after a failure its json flag may not have
// been reached. For "--bogus --json" the parse fails at the first argument, and this still returns
// true.
bool AsksForJson(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) return false;
        if (std::strcmp(argv[i], "--json") == 0) return true;
    }
    return false;
}

// The firmware file name and the USB identity are inserted from their own definitions. The exit
// codes, the 250 ms and the option list are plain text, so a change to any of them in the code has
// to be repeated here by hand.
std::string CliUsage() {
    return "usage: zelvor-updater-cli [--verify | --if-different]\n"
           "                          [--device PATH | --serial S | --location L | --all]\n"
           "                          [--id VVVV:PPPP] [--wait[=SECONDS]] [--loop] [--json]\n"
           "                          [FILE]\n"
           "       zelvor-updater-cli --list [--id VVVV:PPPP] [--json]\n"
           "       zelvor-updater-cli --help | --version\n"
           "Writes the firmware file FILE (without one: " +
           FirmwareFileName() +
           " beside this program)\n"
           "into the bootloader attached by USB (" +
           kBootIdText +
           "), and verifies it.\n"
           "\n"
           "  --list            list the attached bootloaders: path, serial, location, and\n"
           "                    whether another updater holds it (exit 3 when none)\n"
           "  --device PATH     use exactly the bootloader at PATH (as --list shows it)\n"
           "  --serial S        use exactly the bootloader with serial number S\n"
           "  --location L      use exactly the bootloader plugged in at L (USB port chain,\n"
           "                    e.g. 1-1.4); without a choice: the first free bootloader\n"
           "  --all             every attached free bootloader at once, each on its own; its\n"
           "                    lines prefixed with its location (else its path), one line\n"
           "                    per board and the tally at the end. Exit 0 when every board\n"
           "                    succeeded, else the code of the first that failed (--list's\n"
           "                    order). Not with --device/--serial/--location. With --loop:\n"
           "                    every socket on its own, each board started as it appears\n"
           "                    and its line told at its verdict; --wait=S ends it after S\n"
           "                    seconds with no board running or appearing; exit as --loop\n"
           "  --id VVVV:PPPP    the bootloader's USB vendor and product id (four hex digits\n"
           "                    each), for a bootloader that does not have " +
           kBootIdText +
           "\n"
           "  --verify          only compare the board's flash with FILE (by CRC); never\n"
           "                    erases or writes. Exit 0 when it holds FILE, else 5\n"
           "  --if-different    compare first; update only when the board does not hold\n"
           "                    FILE already (then exit 0 without erasing)\n"
           "  --wait[=SECONDS]  look for the bootloader every 250 ms until it appears\n"
           "                    (at most SECONDS; without, until stopped)\n"
           "  --loop            update board after board: after each update, update the next\n"
           "                    board as soon as it is plugged (the old one may stay until\n"
           "                    then); Ctrl-C between boards ends it with a tally\n"
           "  --json            JSON Lines on standard output instead of the text log: events\n"
           "                    log, firmware, device, version, progress, outcome (with the\n"
           "                    step and reason), tally; usage-error for a refused line\n"
           "  --help, --version this text, the version\n"
           "\n"
           "The log names the firmware (absolute path, size, range, CRC) and the board, and\n"
           "a failure's reason comes in the line before its final one.\n"
           "\n"
           "Exit codes: 0 Update Success; 1 no verdict; 2 Hex file loading failed; 3 Device\n"
           "opened failed; 4 No Response from the device; 5 Verification failed; 6 the file\n"
           "held no record to program; 64 wrong usage; 128+N stopped by signal N before\n"
           "erasing (Ctrl-C 130). Once erasing has begun the update runs to its verdict.\n"
           "See man zelvor-updater-cli.\n";
}
