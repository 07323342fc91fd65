// The headless runner's queue: whatever the workers post reaches the runner, in order and with
// the run it belongs to, however many notifications arrive before the runner takes one. A lost
// final notification would leave the terminal tool waiting for ever.

#include "app/headless/notify_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "link/boot_protocol.h"

namespace {

// The n-th event of a test, its number carried in the answer bytes.
LinkEvent Numbered(int n) {
    return LinkEvent::Response(BOOT_CMD_READ_VERSION, static_cast<std::uint8_t>(n & 0xFF),
                               static_cast<std::uint8_t>(n >> 8));
}
int Number(const LinkEvent& event) {
    return event.answer[0] | event.answer[1] << 8;
}

TEST(NotifyQueue, TheFinalNotificationArrivesAfterABurst) {
    for (const int burst : {0, 31, 32, 33, 1000}) {
        SCOPED_TRACE(burst);
        CNotifyQueue queue;
        std::thread worker([&] {
            for (int i = 0; i < burst; ++i) {
                queue.Post(static_cast<std::size_t>(i % 3), Numbered(i));
            }
            queue.Post(0, LinkEvent::NoResponse(BOOT_CMD_READ_CRC));
        });
        worker.join();  // everything is posted before the window takes the first one
        RunEvent taken;
        for (int i = 0; i < burst; ++i) {
            ASSERT_TRUE(queue.Take(taken, std::chrono::milliseconds(0)));
            EXPECT_EQ(Number(taken.event), i);
            EXPECT_EQ(taken.run, static_cast<std::size_t>(i % 3));
        }
        ASSERT_TRUE(queue.Take(taken, std::chrono::milliseconds(0)));
        EXPECT_EQ(taken.event, LinkEvent::NoResponse(BOOT_CMD_READ_CRC));
        EXPECT_EQ(taken.run, 0U);
        EXPECT_FALSE(queue.Take(taken, std::chrono::milliseconds(0)));
    }
}

// Taking and posting interleaved, with the ring wrapping around while it grows.
TEST(NotifyQueue, KeepsTheOrderWhileItGrowsAcrossTheRingsEnd) {
    CNotifyQueue queue;
    RunEvent taken;
    int next = 0;
    int expected = 0;
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 20 + 15 * round; ++i) queue.Post(0, Numbered(next++));
        for (int i = 0; i < 17; ++i) {
            ASSERT_TRUE(queue.Take(taken, std::chrono::milliseconds(0)));
            EXPECT_EQ(Number(taken.event), expected++);
        }
    }
    while (queue.Take(taken, std::chrono::milliseconds(0))) {
        EXPECT_EQ(Number(taken.event), expected++);
    }
    EXPECT_EQ(expected, next);
}

}  // namespace
