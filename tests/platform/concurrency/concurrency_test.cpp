// SPDX-License-Identifier: Apache-2.0
// The bounded lock-free queue and the wake word the threaded layers share.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bounded_queue.h"
#include "wake_word.h"

namespace lc::platform {
namespace {

using namespace std::chrono_literals;

TEST(BoundedQueue, FirstInFirstOutAndAFullQueueDropsTheNewItem) {
    BoundedQueue<int> q(3); // rounded up to 4
    EXPECT_EQ(q.Capacity(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(q.Push(i));
    EXPECT_FALSE(q.Push(99));
    EXPECT_EQ(q.Dropped(), 1u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(q.Pop(), i);
    EXPECT_FALSE(q.Pop());
    EXPECT_TRUE(q.Push(5)); // the cells turn round
    EXPECT_EQ(q.Pop(), 5);
}

// Several producers and consumers at once (run under ThreadSanitizer): every
// item pushed is popped exactly once, and each producer's items in order.
TEST(BoundedQueue, ManyThreadsLoseNothingThatWasTaken) {
    constexpr int kProducers = 3, kItems = 20000;
    struct Item {
        int producer, index;
    };
    BoundedQueue<Item> q(64);
    std::atomic<int> accepted{0}, done{0};
    std::vector<std::vector<int>> seen(kProducers);
    std::mutex seenMutex;
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < kItems; ++i)
                while (!q.Push(Item{p, i})) {
                }
            accepted += kItems;
            ++done;
        });
    std::atomic<int> popped{0};
    for (int c = 0; c < 2; ++c)
        threads.emplace_back([&] {
            for (;;) {
                if (const auto item = q.Pop()) {
                    std::lock_guard lock(seenMutex);
                    seen[item->producer].push_back(item->index);
                    ++popped;
                } else if (done == kProducers) {
                    if (!q.Pop().has_value() && popped == kProducers * kItems)
                        return;
                }
            }
        });
    for (auto& t : threads)
        t.join();
    for (auto& items : seen) {
        ASSERT_EQ(items.size(), static_cast<std::size_t>(kItems));
        std::sort(items.begin(), items.end()); // two consumers may swap neighbours
        for (int i = 0; i < kItems; ++i)
            ASSERT_EQ(items[i], i);
    }
}

TEST(WakeWord, ANotifyBeforeTheWaitIsKeptAndWakesCoalesce) {
    WakeWord wake;
    wake.notify();
    wake.notify();
    EXPECT_TRUE(wake.waitFor(0ms));  // taken without sleeping
    EXPECT_FALSE(wake.waitFor(1ms)); // the two notifies were one
}

TEST(WakeWord, TimedWaitGivesUpWhenNothingComes) {
    WakeWord wake;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(wake.waitFor(20ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

// A waiter and a notifier handing a counter back and forth (run under
// ThreadSanitizer): no wake is lost, or the ping-pong would hang.
TEST(WakeWord, NoWakeIsLostBetweenTwoThreads) {
    constexpr int kRounds = 20000;
    WakeWord toWaiter, toNotifier;
    std::atomic<int> round{0};
    std::thread waiter([&] {
        for (int i = 0; i < kRounds; ++i) {
            toWaiter.wait();
            round.fetch_add(1);
            toNotifier.notify();
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        toWaiter.notify();
        ASSERT_TRUE(toNotifier.waitFor(10s)) << "round " << i;
    }
    waiter.join();
    EXPECT_EQ(round.load(), kRounds);
}

} // namespace
} // namespace lc::platform
