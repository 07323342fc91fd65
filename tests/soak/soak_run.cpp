/*
 * Carries one scenario from its firmware text to a filled SoakObservation, without judging the
 * result. RunSoak writes the file, prepares the flash and then lets the dialog drive the update,
 * while callbacks bring in the faults, the file change and a late plug. The scenario's own
 * generator serves both the old flash contents and the window's delays, so the order of draws is
 * part of what a seed means. The dialog lives in an inner block, and the device's records and
 * flash are read after that block has ended. VirtualCap tells the dialog how much virtual time to
 * allow.
 */
#include "tests/soak/soak_run.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "firmware/hex_file.h"
#include "link/boot_protocol.h"
#include "sim/sim_hid_context.h"
#include "sim/virtual_clock.h"
#include "tests/soak/request_limits.h"
#include "tests/soak/soak_random.h"
#include "tests/soak/window_turns.h"
#include "tests/support/temp_dir.h"

namespace {

// The program flash in device addresses; its end, 0x9D500000, is the first address outside.
constexpr std::uint32_t kFlashBase = 0x9D000000;
constexpr std::uint32_t kFlashSize = 0x500000;

// Old firmware over the range the new one takes, and a little around it.
void PokeOldFirmware(SimDevice& device, const SoakFirmware& firmware, std::mt19937& random) {
    for (const SoakBlock& block : firmware.program) {
        // Starts 256 bytes early, but not before the flash: a block at 0x9D000040 has only 0x40
        // bytes in front of it, so the fill starts at 0x9D000000.
        const std::uint32_t from =
            block.address - std::min<std::uint32_t>(256, block.address - kFlashBase);
        // The same at the upper end: for a block that ends at 0x9D4FFFF0 the fill stops at
        // 0x9D500000.
        const std::uint32_t to = std::min<std::uint32_t>(
            kFlashBase + kFlashSize,
            block.address + static_cast<std::uint32_t>(block.bytes.size()) + 256);
        std::vector<std::uint8_t> old(to - from);
        // Takes one draw for each byte. Changing how many are taken here would shift the later
        // draws of the run, and old seeds would replay differently.
        for (std::uint8_t& byte : old) {
            byte = static_cast<std::uint8_t>(random());
        }
        device.PokeMemory(from, old.data(), static_cast<std::uint32_t>(old.size()));
    }
}

// Does the scenario's change to the file; says what it did.
std::string ChangeFile(const SoakScenario& scenario, const CTempDir& dir, std::uint32_t atMs) {
    const std::string path = dir.Path(FirmwareFileName());
    // The filesystem calls below report through this instead of throwing, so a failed change ends
    // up in the returned text and the run goes on.
    std::error_code error;
    std::string what;
    switch (scenario.change) {
        case DiskChange::Rewrite:
            what = dir.Write(FirmwareFileName(), scenario.changedText).empty() ? "rewrite failed"
                                                                               : "rewritten";
            break;
        case DiskChange::Truncate:
            std::filesystem::resize_file(path, scenario.truncatedTo, error);
            what = error ? "truncate failed: " + error.message() : "truncated";
            break;
        case DiskChange::Delete:
            std::filesystem::remove(path, error);
            what = error ? "delete failed: " + error.message() : "deleted";
            break;
        case DiskChange::None:
            // Empty text means that nothing was done; the replay prints it as "unchanged".
            return {};
    }
    return what + " at " + std::to_string(atMs);
}

}  // namespace

std::uint32_t VirtualCap(const SoakScenario& scenario) {
    constexpr std::uint32_t kPassMs = 120;
    // The longest one request may take. With a timeout of 1000 ms and 3 attempts it would be 1000
    // + 3 * 1120 + 240 = 4600 ms.
    const auto request = [](std::uint8_t command) {
        const RequestLimits limits = LimitsOf(command);
        return limits.timeoutMs +
               static_cast<std::uint32_t>(limits.attempts) * (limits.timeoutMs + kPassMs) +
               2 * kPassMs;
    };
    // Every record line could be a program request of its own.
    const std::uint64_t cap =
        std::uint64_t{request(BOOT_CMD_READ_VERSION)} + request(BOOT_CMD_ERASE) +
        request(BOOT_CMD_READ_CRC) + request(BOOT_CMD_READ_CRC) +  // update if different: two
        std::uint64_t{scenario.firmware.lines} * request(BOOT_CMD_PROGRAM) + 8 * 1500 +
        (scenario.plugAfterMs > 0
             ? scenario.plugAfterMs + CUpdateSequence::kDeviceWaitPeriodMs + kPlugStepMs
             : 0);
    // The sum is made in 64 bits because lines times the time of a request can pass 32 bits. It is
    // limited before the cast, so that a huge cap cannot wrap round to a small one.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(cap, 0x7FFFFFFF));
}

// Runs the board alone, on a bus that lasts just for this call.
SoakObservation RunSoak(SoakScenario& scenario, const SoakLimits& limits) {
    CSimBus bus;
    return RunSoak(scenario, limits, bus);
}

// The order of the locals matters: the device and its fault callback refer to the clock, turns,
// plan and frame counter, so those are declared first and destroyed last. A scenario gives its
// seed's run once; a repeat needs a freshly drawn one.
SoakObservation RunSoak(SoakScenario& scenario, const SoakLimits& limits, CSimBus& bus) {
    const auto realStart = std::chrono::steady_clock::now();
    SoakObservation seen;
    CTempDir dir;
    dir.Write(FirmwareFileName(), scenario.firmware.text);
    seen.folder = dir.DirText();

    VirtualClock clock(scenario.startMs);
    CWindowTurns turns(clock, [&scenario] { return DrawTurnDelay(scenario.random); });
    CSoakFaultPlan plan(scenario);
    int goodFrames = 0;  // the worker's, in the plan
    SimOptions options;
    // Random old flash starts from 0xFF too; just the ranges around the new blocks are then
    // overwritten.
    options.initialFill = scenario.oldFlash == OldFlash::Zeros ? 0x00 : 0xFF;
    options.faults.unplugAfter = scenario.unplugAfter;
    options.faults.plan = [&](std::uint8_t command, int request, int attempt) {
        // Counted before the comparison, so 1 stands for the first frame and 0 never matches.
        if (++goodFrames == scenario.changeAtFrame) {
            turns.RequestTurn();  // the window changes the file while the worker waits
        }
        return plan.Draw(command, request, attempt);
    };
    SimDevice device(turns, options);  // outlives the link that finds it
    if (scenario.oldFlash == OldFlash::Random) {
        PokeOldFirmware(device, scenario.firmware, scenario.random);
    }
    // Writes the whole window, gaps included, so it has to follow the random fill, which it
    // replaces.
    if (scenario.flashHoldsTheFile) {
        const std::vector<std::uint8_t> image = ExpectedFlash(scenario.firmware);
        device.PokeMemory(kFlashBase, image.data(), kFlashSize);
    }
    const auto plug = [&] { device.Plug(bus, kBootVendorId, kBootProductId, scenario.serial); };
    bool plugged = scenario.plugAfterMs == 0;
    if (plugged) plug();
    // The zero point for the log, the request frames and the plug time.
    seen.startMs = clock.NowMs();
    {
        RunSettings settings;
        settings.devices = SimHidContext(bus);
        settings.firmwareDirectory = dir.DirText();
        settings.plan = scenario.plan;
        // On a shared bus the serial is what keeps this run from opening another board.
        if (!scenario.serial.empty()) settings.board = BoardChoice::BySerial(scenario.serial);
        settings.waitForDevice = !plugged;
        CSoakDialog dialog(turns, std::move(settings), limits.realTime, VirtualCap(scenario));
        // Several triggers may call this, but the file changes once: the text of the first change,
        // even of a failed one, blocks the next.
        const auto change = [&] {
            if (seen.diskChange.empty()) {
                seen.diskChange = ChangeFile(scenario, dir, clock.NowMs() - seen.startMs);
            }
        };
        dialog.onAction = change;
        // Every line begins with an empty text, so without this test a scenario that names no line
        // would change the file at the first one.
        if (!scenario.changeAtLine.empty()) {
            dialog.onLine = [&](CSequenceRecorder&, const std::string& line) {
                if (line.rfind(scenario.changeAtLine, 0) == 0) change();
            };
        }
        if (!plugged) {
            // No worker runs while the sequence waits for its board, so nothing else moves the
            // board's clock: the window moves it in steps, each followed at once by the loop's
            // turn with its due tick, until the device is plugged and the sequence has opened it.
            dialog.onIdle = [&](CSequenceRecorder&) {
                // Being plugged is not enough to stop: the clock has to move on until the
                // sequence's next search has opened the device.
                if (plugged &&
                    std::any_of(dialog.log.begin(), dialog.log.end(), [](const TimedLine& line) {
                        return line.text == CUpdateSequence::kTextDeviceOpened;
                    })) {
                    return;
                }
                const std::uint32_t waited = clock.NowMs() - seen.startMs;
                if (!plugged && waited >= scenario.plugAfterMs) {
                    plug();
                    plugged = true;
                    seen.pluggedAtMs = waited;
                }
                // A step does not pass the plug time: with plugAfterMs 120 and 100 ms waited it is
                // 20, not 50. The subtraction cannot wrap, because a board still unplugged here
                // has waited less than plugAfterMs.
                clock.Advance(plugged ? kPlugStepMs
                                      : std::min(kPlugStepMs, scenario.plugAfterMs - waited));
                dialog.NotificationTarget().Post(LinkEvent{});  // a wake-up: no real wait
            };
        }
        dialog.Run();
        // Copied out while the dialog still exists; it is destroyed at the end of this block.
        seen.log = dialog.log;
        seen.timeline = dialog.timeline;
        seen.captions = dialog.captions;
        seen.boxes = dialog.boxes;
        seen.outcome = dialog.Sequence().GetOutcome();
        seen.abandoned = dialog.abandoned;
    }  // the worker stops, then the device and the file close

    // Read after the worker has stopped, so no further frame or fault can be added meanwhile.
    seen.requests = device.RequestLog();
    seen.faults = plan.History();
    seen.turnDelays = turns.Delays();
    seen.devicePresent = device.IsPresent();
    device.UnpluggedAt(seen.unpluggedAtMs);
    std::vector<std::uint8_t> flash(kFlashSize);
    device.ReadMemory(kFlashBase, flash.data(), kFlashSize);
    const std::vector<std::uint8_t> expected = ExpectedFlash(scenario.firmware);
    // memcmp first: a byte-by-byte search through 5 MiB is slow in a debug build.
    seen.flashMatches = std::memcmp(flash.data(), expected.data(), kFlashSize) == 0;
    if (!seen.flashMatches) {
        // The comparison above found a difference, so this stops at a real byte and both iterators
        // can be read.
        const auto mismatch = std::mismatch(flash.begin(), flash.end(), expected.begin());
        const auto at = mismatch.first - flash.begin();
        // Fewer than 16 bytes may be left: a mismatch at 0x9D4FFFFC leaves 4.
        const auto count = std::min<std::ptrdiff_t>(16, flash.end() - mismatch.first);
        seen.firstMismatch = kFlashBase + static_cast<std::uint32_t>(at);
        seen.flashThere.assign(mismatch.first, mismatch.first + count);
        seen.expectedThere.assign(mismatch.second, mismatch.second + count);
    }
    // Includes the set-up and the flash comparison, but not the removal of the device and the
    // folder, which follows the return.
    seen.realTime = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - realStart);
    return seen;
}
