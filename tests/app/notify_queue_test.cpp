// The headless window's message queue: whatever the worker posts reaches the window, in order,
// however many notifications arrive before the window takes one. A lost final notification
// would leave the terminal tool waiting for ever.

#include "app/headless/notify_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "link/boot_protocol.h"

namespace {

TEST(NotifyQueue, TheFinalNotificationArrivesAfterABurst) {
    for (const int burst : {0, 31, 32, 33, 1000}) {
        SCOPED_TRACE(burst);
        CNotifyQueue queue;
        std::thread worker([&] {
            for (int i = 0; i < burst; ++i) {
                queue.Post(WM_BOOT_RESPONSE, BOOT_CMD_READ_VERSION, i);
            }
            queue.Post(WM_BOOT_TIMEOUT, BOOT_CMD_READ_CRC, 0);
        });
        worker.join();  // everything is posted before the window takes the first one
        NotifyMessage message;
        for (int i = 0; i < burst; ++i) {
            ASSERT_TRUE(queue.Take(message, std::chrono::milliseconds(0)));
            EXPECT_EQ(message.lParam, i);
        }
        ASSERT_TRUE(queue.Take(message, std::chrono::milliseconds(0)));
        EXPECT_EQ(message.message, WM_BOOT_TIMEOUT);
        EXPECT_EQ(message.wParam, BOOT_CMD_READ_CRC);
        EXPECT_FALSE(queue.Take(message, std::chrono::milliseconds(0)));
    }
}

// Taking and posting interleaved, with the ring wrapping around while it grows.
TEST(NotifyQueue, KeepsTheOrderWhileItGrowsAcrossTheRingsEnd) {
    CNotifyQueue queue;
    NotifyMessage message;
    std::intptr_t next = 0;
    std::intptr_t expected = 0;
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 20 + 15 * round; ++i) queue.Post(WM_BOOT_RESPONSE, 1, next++);
        for (int i = 0; i < 17; ++i) {
            ASSERT_TRUE(queue.Take(message, std::chrono::milliseconds(0)));
            EXPECT_EQ(message.lParam, expected++);
        }
    }
    while (queue.Take(message, std::chrono::milliseconds(0))) EXPECT_EQ(message.lParam, expected++);
    EXPECT_EQ(expected, next);
}

}  // namespace
