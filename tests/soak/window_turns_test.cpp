// The window's turns: the worker's sleeps stop at each turn's moment until the window ends the
// turn, notifications wait for it, and the window's own sleeps move nothing.

#include "tests/soak/window_turns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "link/boot_protocol.h"

namespace {

// Waits (in real time, bounded) until the worker is held at a turn, and takes it.
bool AwaitTurn(CWindowTurns& turns, CWindowTurns::Turn& turn) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        if (turns.TakeTurn(turn)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(WindowTurns, HoldTheWorkerAtEachTurnUntilTheWindowEndsIt) {
    VirtualClock clock(1000);
    CWindowTurns turns(clock, [] { return 300u; });
    turns.SleepMs(500);
    EXPECT_EQ(clock.NowMs(), 1000u) << "the window's sleeps move nothing";

    std::atomic<bool> finished{false};
    std::thread worker([&] {
        turns.SleepMs(50);                      // held at once: the first turn is the start's
        turns.Post(LinkEvent::Response(2, 7));  // at 1050: its turn at 1350
        turns.SleepMs(1000);                    // held at 1350, then on to 2050
        turns.RequestTurn();                    // at 2050
        turns.SleepMs(10);                      // held at 2050, then on to 2060
        finished = true;
    });
    CWindowTurns::Turn turn;
    ASSERT_TRUE(AwaitTurn(turns, turn));
    EXPECT_EQ(turn.atMs, 1000u);
    EXPECT_TRUE(turn.notes.empty());
    EXPECT_FALSE(turn.action);
    turns.EndTurn();

    ASSERT_TRUE(AwaitTurn(turns, turn));
    EXPECT_EQ(turn.atMs, 1350u);
    ASSERT_EQ(turn.notes.size(), 1u);
    EXPECT_EQ(turn.notes[0], LinkEvent::Response(2, 7));
    EXPECT_FALSE(finished);
    turns.EndTurn();

    ASSERT_TRUE(AwaitTurn(turns, turn));
    EXPECT_EQ(turn.atMs, 2050u);
    EXPECT_TRUE(turn.action);
    EXPECT_TRUE(turn.notes.empty());
    turns.EndTurn();
    worker.join();
    EXPECT_EQ(clock.NowMs(), 2060u);
    EXPECT_EQ(turns.Delays(), std::vector<std::uint32_t>{300});
}

TEST(WindowTurns, OpenLetsAHeldWorkerGoAndDropsWhatComesAfter) {
    VirtualClock clock(0);
    CWindowTurns turns(clock, [] { return 0u; });
    std::thread worker([&] {
        turns.SleepMs(100);  // held at the start's turn until the window opens
        turns.Post(LinkEvent::NoResponse(1));
        turns.SleepMs(100);  // no turn any more
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    CWindowTurns::Turn turn;
    while (!turns.TakeTurn(turn) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    turns.Open();  // the window closed in its turn
    worker.join();
    EXPECT_EQ(clock.NowMs(), 200u);
    EXPECT_FALSE(turns.TakeTurn(turn));
    EXPECT_TRUE(turns.Delays().empty());
}

}  // namespace
