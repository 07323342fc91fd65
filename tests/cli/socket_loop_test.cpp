// --loop --all's decisions on a virtual clock, with no worker threads: boards plugged into and
// pulled from several sockets at random moments (a plug schedule on a simulated bus), runs that
// the test ends itself (after a random time, or when their board is pulled), a stop signal at a
// random moment on some seeds, a bounded wait on others.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/cli/interrupt.h"
#include "app/cli/socket_loop.h"
#include "app/exit_codes.h"
#include "sim/sim_device.h"
#include "sim/sim_hid_context.h"
#include "sim/sim_plug_schedule.h"
#include "sim/virtual_clock.h"

namespace {

constexpr std::uint32_t kStepMs = 10;
constexpr std::uint32_t kNever = 0xFFFFFFFF;

// One board's time in its socket.
struct Plugged {
    std::string serial;
    std::uint32_t plugMs = 0;
    std::uint32_t unplugMs = 0;
};

// A run the test plays: started by the loop, ended by the test.
struct PlayedRun {
    int number = 0;
    std::string serial;
    std::uint32_t startMs = 0;
    std::uint32_t endMs = 0;  // when its verdict comes
    LoopVerdict verdict = LoopVerdict::Updated;
    int exitCode = kExitSuccess;
    int verdictsTold = 0;
};

class CRecordingStarter final : public IBoardStarter {
public:
    CRecordingStarter(IClock& clock, std::mt19937& random, const std::vector<Plugged>& boards)
        : m_clock(clock), m_random(random), m_boards(boards) {}

    void StartBoard(int number, const BootloaderInfo& board) override {
        PlayedRun run;
        run.number = number;
        run.serial = board.serial;
        run.startMs = m_clock.NowMs();
        run.endMs = run.startMs + std::uniform_int_distribution<std::uint32_t>(300, 5000)(m_random);
        if (std::uniform_int_distribution<int>(0, 3)(m_random) == 0) {
            run.verdict = LoopVerdict::Failed;
            run.exitCode = kExitVerification;
        }
        // A board pulled during its run: no answer from then on.
        for (const Plugged& plugged : m_boards) {
            if (plugged.serial == board.serial && plugged.unplugMs < run.endMs) {
                run.endMs = std::max(plugged.unplugMs, run.startMs);
                run.verdict = LoopVerdict::Failed;
                run.exitCode = kExitNoResponse;
            }
        }
        runs.push_back(run);
    }

    std::vector<PlayedRun> runs;

private:
    IClock& m_clock;
    std::mt19937& m_random;
    const std::vector<Plugged>& m_boards;
};

TEST(SocketLoop, EveryBoardThatStaysGetsOneVerdictAndNothingStartsTwice) {
    // Made once (each holds its flash; no run reads it): every seed plugs them into a bus of
    // its own.
    VirtualClock deviceClock;
    std::vector<std::unique_ptr<SimDevice>> devices(12);
    for (auto& device : devices) device = std::make_unique<SimDevice>(deviceClock);
    for (unsigned seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const auto between = [&](std::uint32_t low, std::uint32_t high) {
            return std::uniform_int_distribution<std::uint32_t>(low, high)(random);
        };
        VirtualClock clock;
        CSimBus bus;
        CSimPlugSchedule schedule(bus);
        std::vector<Plugged> boards;
        std::size_t used = 0;
        // Four sockets, each fed one board after another; some boards are pulled before their
        // run could end, a few so soon that a look may not see them at all.
        for (int socket = 1; socket <= 4; ++socket) {
            std::uint32_t at = between(0, 3000);
            for (int k = 0, count = static_cast<int>(between(1, 3)); k < count; ++k) {
                SimDevice& device = *devices[used++];
                Plugged plugged;
                // Appended piece by piece: GCC 12 at -O3 misjudges the concatenation as an
                // overlapping copy (-Wrestrict).
                plugged.serial = "S";
                plugged.serial += std::to_string(socket);
                plugged.serial += '-';
                plugged.serial += std::to_string(k);
                plugged.plugMs = at;
                plugged.unplugMs =
                    at + (between(0, 9) == 0 ? between(10, 200) : between(600, 9000));
                schedule.Plug(plugged.plugMs, device,
                              {kBootVendorId, kBootProductId, plugged.serial,
                               "socket-" + std::to_string(socket)});
                schedule.Unplug(plugged.unplugMs, device);
                boards.push_back(plugged);
                at = plugged.unplugMs + between(50, 2000);
            }
        }
        const bool stops = seed % 3 == 0;
        const std::uint32_t stopMs = stops ? between(0, 12000) : kNever;
        const std::uint32_t waitMs = stops && seed % 2 == 0 ? CSocketLoop::kWaitForever : 3000;

        CRecordingStarter starter(clock, random, boards);
        CSocketLoop loop(clock, starter, SimHidContext(bus), kBootVendorId, kBootProductId, waitMs);
        int updated = 0;
        int failed = 0;
        int lastFailure = kExitSuccess;
        std::uint32_t lastActivityMs = 0;
        std::uint32_t doneMs = kNever;
        for (std::uint32_t now = 0; now < 120000; now += kStepMs, clock.Advance(kStepMs)) {
            schedule.ApplyDue(now);
            for (PlayedRun& run : starter.runs) {
                if (run.verdictsTold > 0 || run.endMs > now) continue;
                ++run.verdictsTold;
                loop.Ended(run.number, run.verdict, run.exitCode);
                lastActivityMs = now;
                if (run.verdict == LoopVerdict::Updated) ++updated;
                if (run.verdict == LoopVerdict::Failed) {
                    ++failed;
                    lastFailure = run.exitCode;
                }
            }
            if (now >= stopMs) loop.Stop(2);
            const std::size_t before = starter.runs.size();
            loop.Turn();
            if (starter.runs.size() != before) lastActivityMs = now;
            if (loop.Done()) {
                doneMs = now;
                break;
            }
        }
        for (const auto& device : devices) device->Unplug();  // before the bus goes
        ASSERT_NE(doneMs, kNever) << "the loop never ended";

        std::map<std::string, int> starts;
        for (const PlayedRun& run : starter.runs) {
            ++starts[run.serial];
            EXPECT_EQ(run.verdictsTold, 1) << run.serial;
            EXPECT_LT(run.startMs, stopMs) << run.serial << ": started after the stop";
            const auto plugged =
                std::find_if(boards.begin(), boards.end(),
                             [&](const Plugged& board) { return board.serial == run.serial; });
            ASSERT_NE(plugged, boards.end());
            EXPECT_GE(run.startMs, plugged->plugMs) << run.serial;
            EXPECT_LT(run.startMs, plugged->unplugMs) << run.serial << ": started while gone";
        }
        for (const Plugged& board : boards) {
            const int started = starts.count(board.serial) > 0 ? starts[board.serial] : 0;
            EXPECT_LE(started, 1) << board.serial << " started twice";
            // Attached across a look before the end and the stop: started within a look.
            const std::uint32_t seenBy = board.plugMs + kLookPeriodMs + kStepMs;
            if (board.unplugMs > seenBy && seenBy < std::min(stopMs, doneMs)) {
                EXPECT_EQ(started, 1) << board.serial << " plugged at " << board.plugMs;
            }
        }
        EXPECT_EQ(loop.Running(), 0);
        EXPECT_EQ(loop.Updated(), updated);
        EXPECT_EQ(loop.Failed(), failed);
        EXPECT_EQ(updated + failed, static_cast<int>(starter.runs.size()));
        if (failed > 0) {
            EXPECT_EQ(loop.ExitCode(), lastFailure);
        } else if (updated > 0) {
            EXPECT_EQ(loop.ExitCode(), kExitSuccess);
        } else {
            EXPECT_EQ(loop.ExitCode(), doneMs >= stopMs ? kExitSignalBase + 2 : kExitDevice);
        }
        if (doneMs < stopMs) {
            // Ended by the wait alone: idle for exactly that long, to the step.
            ASSERT_NE(waitMs, CSocketLoop::kWaitForever);
            EXPECT_GE(doneMs - lastActivityMs, waitMs);
            EXPECT_LT(doneMs - lastActivityMs, waitMs + kStepMs);
        }
    }
}

// A stop while boards run: none starts from then on, even a board plugged then; those running
// still end with their verdicts counted, and only then is the loop done.
TEST(SocketLoop, AStopLetsTheRunningBoardsFinishAndStartsNoOther) {
    VirtualClock clock;
    CSimBus bus;
    std::mt19937 random(7);
    const std::vector<Plugged> none;
    CRecordingStarter starter(clock, random, none);
    CSocketLoop loop(clock, starter, SimHidContext(bus), kBootVendorId, kBootProductId,
                     CSocketLoop::kWaitForever);
    SimDevice first(clock);
    SimDevice second(clock);
    SimDevice late(clock);
    first.Plug(bus, kBootVendorId, kBootProductId, "A", "socket-1");
    second.Plug(bus, kBootVendorId, kBootProductId, "B", "socket-2");
    loop.Turn();
    ASSERT_EQ(starter.runs.size(), 2u);
    loop.Stop(15);
    late.Plug(bus, kBootVendorId, kBootProductId, "C", "socket-3");
    clock.Advance(kLookPeriodMs);
    loop.Turn();
    EXPECT_EQ(starter.runs.size(), 2u) << "a board started after the stop";
    EXPECT_FALSE(loop.Done());
    loop.Ended(starter.runs[0].number, LoopVerdict::Updated, kExitSuccess);
    EXPECT_FALSE(loop.Done());
    loop.Ended(starter.runs[1].number, LoopVerdict::NotCounted, kExitSignalBase + 15);
    EXPECT_TRUE(loop.Done());
    EXPECT_EQ(loop.Updated(), 1);
    EXPECT_EQ(loop.Failed(), 0);
    EXPECT_EQ(loop.ExitCode(), kExitSuccess);
}

}  // namespace
