// SPDX-License-Identifier: Apache-2.0
// Refill latency with a full system's worth of channels: 240 CTDMAudio
// objects play IMA ADPCM wave files at once while one thread acts as the
// engine's tick, asking every object for its next 160-byte block every 20 ms
// (all in the same instant, the worst case). Measures, per request, the time
// from OnPlayRefill to the block being in the destination (the call's own
// duration when it copied a block the worker had prepared ahead), and the
// tick's own cost of the OnPlayRefill call. The tick runs real-time when the
// system allows it, as the engine's timer does; the completion times are
// taken by a separate thread at normal priority (so they err long). Prints
// percentiles; every block must be written well before the 20 ms deadline.
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "ctdm_audio_engine.h"
#include "ctdm_audio_impl.h"
#include "ima_adpcm.h"
#include "wave_format.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kChannels = 240;
constexpr uint32_t kBlock = 160;
constexpr int kRounds = 500; // 10 s of 20 ms blocks
constexpr auto kPeriod = std::chrono::milliseconds(20);

// A 30 s 8 kHz IMA ADPCM wave as our recordings are written.
void WriteAdpcmWave(const std::string& path) {
    const uint32_t blocks = 30 * 8000 / 505 + 1;
    const auto header = lc::audio::AdpcmWaveHeader(blocks, true);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), header.size());
    lc::dsp::ImaEncoder enc;
    std::vector<int16_t> pcm(505);
    std::vector<uint8_t> block(256);
    for (uint32_t b = 0; b < blocks; ++b) {
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] =
                static_cast<int16_t>(std::lround(12000 * std::sin(0.05 * static_cast<double>(b * 505 + i))));
        enc.encodeBlock(pcm, block);
        out.write(reinterpret_cast<const char*>(block.data()), block.size());
    }
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p / 100 * static_cast<double>(v.size())))];
}

} // namespace

int main() {
    const auto dir = std::filesystem::temp_directory_path() / "lc-refill-bench";
    std::filesystem::create_directories(dir);
    std::vector<std::unique_ptr<CTDMAudio>> chans;
    for (int c = 0; c < kChannels; ++c) {
        const std::string path = (dir / ("prompt" + std::to_string(c) + ".wav")).string();
        WriteAdpcmWave(path);
        auto a = std::make_unique<CTDMAudio>();
        lc::audio::SetBlockSize(*a, kBlock);
        if (a->LoadWaveFile(path.c_str()) != 1 || a->Play() != 1) {
            std::fprintf(stderr, "channel %d: load or play failed\n", c);
            return 1;
        }
        chans.push_back(std::move(a));
    }

    // Written by the tick for round r before it publishes r; read by the
    // measuring thread after it sees r.
    std::vector<std::vector<uint8_t>> dest(kChannels, std::vector<uint8_t>(kBlock));
    std::vector<std::vector<Clock::time_point>> asked(kRounds, std::vector<Clock::time_point>(kChannels));
    std::vector<std::vector<uint64_t>> servedBefore(kRounds, std::vector<uint64_t>(kChannels));
    // Per request: the block was in the destination when the call returned,
    // and the call's duration in microseconds.
    std::vector<std::vector<char>> atOnce(kRounds, std::vector<char>(kChannels));
    std::vector<std::vector<double>> callOf(kRounds, std::vector<double>(kChannels));
    std::vector<double> callUs;
    callUs.reserve(size_t{kChannels} * kRounds);
    std::atomic<int> published{-1};
    bool realtime = false;

    // The tick: real-time when the system grants it, as the engine's timer asks.
    std::thread tick([&] {
        sched_param sp{};
        sp.sched_priority = 80;
        realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0;
        auto deadline = Clock::now();
        for (int r = 0; r < kRounds; ++r) {
            deadline += kPeriod;
            for (int c = 0; c < kChannels; ++c) {
                servedBefore[r][c] = CTDMAudioAccess::impl(*chans[c]).refillsServed();
                asked[r][c] = Clock::now();
                lc::audio::OnPlayRefill(*chans[c], dest[c].data(), kBlock);
                callOf[r][c] = std::chrono::duration<double, std::micro>(Clock::now() - asked[r][c]).count();
                atOnce[r][c] = CTDMAudioAccess::impl(*chans[c]).refillsServed() != servedBefore[r][c];
                callUs.push_back(callOf[r][c]);
            }
            published.store(r, std::memory_order_release);
            std::this_thread::sleep_until(deadline);
        }
    });

    // The measurement, at normal priority: when each block the call left to
    // the worker was written.
    std::vector<double> latencyUs;
    latencyUs.reserve(size_t{kChannels} * kRounds);
    int late = 0;
    size_t prepared = 0;
    for (int r = 0; r < kRounds; ++r) {
        while (published.load(std::memory_order_acquire) < r)
            std::this_thread::yield();
        std::vector<bool> done(kChannels, false);
        int left = kChannels;
        for (int c = 0; c < kChannels; ++c) {
            if (!atOnce[r][c])
                continue;
            done[c] = true;
            --left;
            ++prepared;
            latencyUs.push_back(callOf[r][c]);
        }
        while (left > 0) {
            for (int c = 0; c < kChannels; ++c) {
                if (done[c] || CTDMAudioAccess::impl(*chans[c]).refillsServed() == servedBefore[r][c])
                    continue;
                const auto t = Clock::now();
                done[c] = true;
                --left;
                latencyUs.push_back(std::chrono::duration<double, std::micro>(t - asked[r][c]).count());
                if (t - asked[r][c] > kPeriod)
                    ++late;
            }
            std::this_thread::yield();
        }
    }
    tick.join();
    chans.clear();
    std::filesystem::remove_all(dir);

    std::printf("%d channels playing IMA ADPCM files, %d rounds of %u-byte refills every 20 ms, tick %s\n",
                kChannels, kRounds, kBlock,
                realtime ? "SCHED_FIFO 80" : "at normal priority (real-time refused)");
    std::printf("%-34s %10s %10s %10s %10s\n", "", "p50 (us)", "p99 (us)", "p99.9", "max (us)");
    std::printf("%-34s %10.1f %10.1f %10.1f %10.1f\n", "OnPlayRefill to block written",
                Percentile(latencyUs, 50), Percentile(latencyUs, 99), Percentile(latencyUs, 99.9),
                Percentile(latencyUs, 100));
    std::printf("%-34s %10.2f %10.2f %10.2f %10.2f\n", "OnPlayRefill call (tick's cost)",
                Percentile(callUs, 50), Percentile(callUs, 99), Percentile(callUs, 99.9),
                Percentile(callUs, 100));
    std::printf("blocks copied at once (prepared ahead): %zu of %zu\n", prepared, latencyUs.size());
    std::printf("blocks later than 20 ms: %d of %zu\n", late, latencyUs.size());
    return late == 0 ? 0 : 1;
}
