// SPDX-License-Identifier: Apache-2.0
// The audio worker pool: tasks run one worker at a time and again when asked
// while running; a play task stalled on its source (a slow disk) leaves the
// other channels served; a full system's worth of objects playing and
// recording through the pool while other threads stop, load and close some
// of them (run under ThreadSanitizer).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio_test_support.h"
#include "worker_pool.h"

namespace lc::audio::test {
namespace {

using namespace std::chrono_literals;

// Counts its runs and checks that no two overlap.
struct CountingTask {
    static void Run(void* self) {
        auto* t = static_cast<CountingTask*>(self);
        if (t->running.exchange(true))
            t->overlapped = true;
        t->seen.store(t->asked.load());
        t->runs.fetch_add(1);
        std::this_thread::yield();
        t->running = false;
    }
    std::atomic<bool> running{false}, overlapped{false};
    std::atomic<int> asked{0}, seen{-1}, runs{0};
    PoolTask task{&CountingTask::Run, this};
};

TEST(WorkerPool, ATaskRunsOnOneWorkerAtATimeAndAfterItsLatestRequest) {
    WorkerPool pool(4);
    ASSERT_EQ(pool.workers(), 4u);
    CountingTask t;
    std::vector<std::thread> askers;
    for (int a = 0; a < 3; ++a)
        askers.emplace_back([&, a] {
            for (int i = 1; i <= 3000; ++i) {
                if (a == 0)
                    t.asked.store(i);
                pool.schedule(t.task);
            }
        });
    for (auto& asker : askers)
        asker.join();
    ASSERT_TRUE(WaitFor([&] { return t.seen.load() == 3000; }));
    pool.quiesce(t.task);
    EXPECT_FALSE(t.overlapped.load());
    EXPECT_GE(t.runs.load(), 1);
    EXPECT_EQ(pool.refused(), 0u);
}

// A posted task waits for a nudge; quiesce on a task never nudged wakes a
// worker for it rather than waiting for ever.
TEST(WorkerPool, PostedTasksRunOnANudgeOrAQuiesce) {
    WorkerPool pool(2);
    CountingTask nudged, quiesced;
    pool.post(nudged.task, 1h);
    pool.nudge(0ns);
    ASSERT_TRUE(WaitFor([&] { return nudged.runs.load() == 1; }));
    pool.post(quiesced.task, 1h);
    pool.quiesce(quiesced.task);
    EXPECT_EQ(quiesced.runs.load(), 1);
    pool.quiesce(nudged.task);
}

// One channel's play task waits on its source (held here as a slow disk
// would hold its read) while the other channels keep asking for blocks:
// they are all served, in order, by the other workers; the stalled channel
// goes on where it stood once its source answers.
TEST(WorkerPool, AStalledSourceLeavesTheOtherChannelsServed) {
    constexpr int kOthers = 8;
    constexpr uint32_t kBlocks = 20;
    TempDir dir;
    WriteFile(dir.file("ramp.ul"), Ramp(160 * 40));
    Channel stalled;
    std::vector<std::unique_ptr<Channel>> others;
    for (int i = 0; i < kOthers; ++i)
        others.push_back(std::make_unique<Channel>());
    ASSERT_GE(stalled.impl.pool().workers(), 2u);
    ASSERT_EQ(stalled.audio.LoadPcmFile(dir.file("ramp.ul").c_str(), LC_PCM_MULAW), 1);
    ASSERT_EQ(stalled.audio.Play(), 1);
    for (auto& ch : others) {
        ASSERT_EQ(ch->audio.LoadPcmFile(dir.file("ramp.ul").c_str(), LC_PCM_MULAW), 1);
        ASSERT_EQ(ch->audio.Play(), 1);
    }
    auto full = [](Channel& ch) { return ch.impl.blocksPrepared() == CTDMAudioImpl::kPreparedBlocks; };
    ASSERT_TRUE(WaitFor([&] { return full(stalled); }));
    for (auto& ch : others)
        ASSERT_TRUE(WaitFor([&] { return full(*ch); }));

    const Bytes ramp = Ramp(160 * 40);
    auto block = [&](uint32_t k) { return Bytes(ramp.begin() + k * 160, ramp.begin() + (k + 1) * 160); };
    Bytes stalledDest(160, 0xFF); // the engine's buffer for the stalled channel
    {
        std::unique_lock hold(stalled.impl.sourceMutex());
        const uint64_t runs = stalled.impl.pool().runs();
        // The last refill finds nothing prepared: the channel's task runs at once.
        for (uint32_t k = 0; k <= CTDMAudioImpl::kPreparedBlocks; ++k)
            OnPlayRefill(stalled.audio, stalledDest.data(), 160);
        ASSERT_TRUE(WaitFor([&] { return stalled.impl.pool().runs() > runs; }));
        // A worker is inside the stalled channel's task, waiting for its source.
        for (uint32_t k = 0; k < kBlocks; ++k)
            for (int i = 0; i < kOthers; ++i)
                ASSERT_EQ(others[i]->refill(), block(k)) << "channel " << i << " block " << k;
    }
    ASSERT_TRUE(WaitFor([&] { return stalled.impl.refillsServed() > CTDMAudioImpl::kPreparedBlocks; }));
    Bytes heard(160);
    LoadShared(heard.data(), stalledDest.data(), 160);
    EXPECT_EQ(heard, block(CTDMAudioImpl::kPreparedBlocks));
    EXPECT_EQ(stalled.refill(), block(CTDMAudioImpl::kPreparedBlocks + 1));
    for (auto& ch : others)
        EXPECT_EQ(ch->impl.lateBlocks(), 0u);
}

// What one refill destination held when the tick read it: the block number
// its bytes carry (each block of the test file is one value), or -1 for silence.
int BlockNumber(uint8_t* dest, uint32_t n) {
    Bytes heard(n);
    LoadShared(heard.data(), dest, n);
    for (uint8_t b : heard)
        if (b != 0xFF)
            return b;
    return -1;
}

// 240 objects through one pool for about two seconds of 20 ms blocks: every
// steady object records every block it was handed, in order, and hears its
// file's blocks in order (silence only where the pool was late, nothing
// repeated or skipped); every eighth object is stopped, reloaded, sought and
// closed all the while by an application thread.
TEST(WorkerPool, FullSystemPlaysAndRecordsThroughThePool) {
    constexpr int kObjects = 240, kRounds = 100;
    constexpr uint32_t kBlock = 160, kFileBlocks = 150;
    TempDir dir;
    Bytes file;
    for (uint32_t k = 0; k < kFileBlocks; ++k)
        file.insert(file.end(), kBlock, static_cast<uint8_t>(k));
    WriteFile(dir.file("blocks.ul"), file);
    auto churned = [](int i) { return i % 8 == 7; };

    std::vector<std::unique_ptr<Channel>> ch;
    for (int i = 0; i < kObjects; ++i) {
        ch.push_back(std::make_unique<Channel>(kBlock));
        CTDMAudio& a = ch[i]->audio;
        ASSERT_EQ(a.LoadPcmFile(dir.file("blocks.ul").c_str(), LC_PCM_MULAW), 1);
        ASSERT_EQ(a.Play(), 1);
        if (!churned(i)) {
            ASSERT_EQ(a.SaveToPcmFile(dir.file("rec" + std::to_string(i)).c_str(), LC_PCM_MULAW), 1);
            ASSERT_EQ(a.RecStart(), 1);
        }
    }
    for (int i = 0; i < kObjects; ++i) {
        if (!churned(i)) {
            ASSERT_TRUE(WaitFor([&] { return ch[i]->impl.blockPrepared(); }));
        }
    }

    std::atomic<bool> done{false};
    std::thread app([&] {
        for (int round = 0; !done.load(); ++round)
            for (int i = 7; i < kObjects; i += 8) {
                CTDMAudio& a = ch[i]->audio;
                switch (round % 4) {
                case 0:
                    a.Stop();
                    break;
                case 1:
                    a.LoadPcmFile(dir.file("blocks.ul").c_str(), LC_PCM_MULAW);
                    break;
                case 2:
                    a.SeekTo(static_cast<unsigned long>(round * 37 % 20000));
                    break;
                default:
                    a.Close();
                    break;
                }
                a.Play();
            }
    });

    std::vector<Bytes> dest(kObjects, Bytes(kBlock, 0xFF));
    std::vector<std::vector<int>> heard(kObjects);
    auto next = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kObjects; ++i) {
            if (round > 0)
                heard[i].push_back(BlockNumber(dest[i].data(), kBlock));
            FillShared(dest[i].data(), 0xFF, kBlock);
            OnPlayRefill(ch[i]->audio, dest[i].data(), kBlock);
            Bytes recorded(kBlock, static_cast<uint8_t>(i));
            recorded[0] = static_cast<uint8_t>(round);
            OnRecordedBlock(ch[i]->audio, recorded.data(), kBlock);
        }
        next += 20ms;
        std::this_thread::sleep_until(next);
    }
    done = true;
    app.join();

    for (int i = 0; i < kObjects; ++i) {
        if (churned(i))
            continue;
        ASSERT_EQ(ch[i]->audio.RecStop(), 1);
        const Bytes rec = ReadFile(dir.file("rec" + std::to_string(i)));
        ASSERT_EQ(rec.size(), size_t{kRounds} * kBlock) << "object " << i;
        for (int round = 0; round < kRounds; ++round)
            ASSERT_EQ(rec[static_cast<size_t>(round) * kBlock], round) << "object " << i;
        int expected = 0;
        for (int b : heard[i]) {
            if (b < 0)
                continue;
            ASSERT_EQ(b, expected) << "object " << i;
            ++expected;
        }
        EXPECT_GT(expected, 0) << "object " << i;
    }
    ch.clear(); // destroyed with work possibly still queued
}

} // namespace
} // namespace lc::audio::test
