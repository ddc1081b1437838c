// SPDX-License-Identifier: Apache-2.0
// tick_jitter: how regular the engine's 3 ms tick stays with the operator
// console attached, when the console's activity log goes to a pipe that is
// read and when nobody reads it. 15 cards of 16 FXO ports (240 channels),
// every line off-hook and every caller pressing keys (50 ms on, 50 ms off),
// so the console gets a key event and writes a log line per key and channel.
// The cards deliver one 10 ms frame each per 10 ms, as the driver does. The
// tick runs on the engine's periodic timer (real-time when the system grants
// it), the 50 ms timer thread and the signal thread's hand-over work run too.
//
// For each run: the time between the starts of successive ticks and each
// tick's own duration, p50 / p99 / max, ticks longer than 3 ms, and the log
// lines the console dropped. LC_SECONDS sets the length of each run (60).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <spandsp.h>

#include "card_source.h"
#include "dtmf_card_messages.h"
#include "headless_scheduler.h"
#include "headless_sinks.h"
#include "ivr_console.h"
#include "periodic_timer.h"
#include "replay_card_source.h"
#include "telephony_engine.h"
#include "tick.h"
#include "timer_step.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kCards = 15;
constexpr unsigned kPorts = 16;
constexpr unsigned kFrameBytes = 80;
constexpr auto kFramePeriod = std::chrono::milliseconds(10);
const int kSeconds = std::getenv("LC_SECONDS") ? std::atoi(std::getenv("LC_SECONDS")) : 60;

// A card of 16 FXO lines, all off-hook, with one audio message every 10 ms.
class PacedCard final : public lc::platform::CardDevice {
  public:
    explicit PacedCard(const std::vector<std::vector<uint8_t>>& messages) : messages_(messages) {}
    unsigned portCount() const override { return kPorts; }
    int control(std::span<const uint8_t> request, std::span<uint8_t> reply, int, int&) override {
        if (request[0] == 2) {
            reply[0] = 1;
            for (unsigned p = 0; p < kPorts; ++p) {
                reply[1 + p] = 2; // FXO
                reply[1 + kPorts + p] = 0;
            }
            return 1 + 2 * kPorts;
        }
        reply[0] = request[0] == 17 ? 1 : 0; // off-hook
        return 1;
    }
    int readAudio(std::span<uint8_t> buffer) override {
        const auto now = Clock::now();
        if (now < due_)
            return -1;
        due_ = std::max(due_ + kFramePeriod, now - 3 * kFramePeriod);
        const auto& m = messages_[next_++ % messages_.size()];
        std::memcpy(buffer.data(), m.data(), m.size());
        return static_cast<int>(m.size());
    }
    int writeAudio(std::span<const uint8_t> buffer) override { return static_cast<int>(buffer.size()); }

  private:
    const std::vector<std::vector<uint8_t>>& messages_;
    std::size_t next_ = 0;
    Clock::time_point due_ = Clock::now();
};

// The console's view of an in-process engine. No audio objects: the console
// plays nothing here, it takes events and logs them.
class InProcessPort final : public ivr::EnginePort {
  public:
    explicit InProcessPort(lc::engine::TelephonyEngine& engine) : engine_(engine) {}
    uint32_t Open(LC_EventCallback callback, uintptr_t userData, const OpenSettings& settings) override {
        return engine_.open(callback, userData, &settings);
    }
    uint32_t Close() override { return engine_.close(); }
    uint32_t Control(uint8_t cmd, uint16_t channel, const void* in, uint32_t inLen) override {
        return engine_.control(cmd, channel, in, inLen, nullptr, 0);
    }
    ivr::ChannelAudio* AudioOf(uint16_t, uintptr_t) override { return nullptr; }

  private:
    lc::engine::TelephonyEngine& engine_;
};

struct Stats {
    double p50, p99, max; // microseconds
};

Stats Percentiles(std::vector<double> v) {
    if (v.empty())
        return {0, 0, 0};
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))]; };
    return {at(0.50), at(0.99), v.back()};
}

struct Result {
    Stats interval, duration;
    long overruns; // ticks longer than 3 ms
    long ticks;
    uint64_t dropped;
    bool realtime;
};

Result Run(bool stalled, const std::string& home) {
    const auto messages = bench::DtmfCardMessages("1234567890", kPorts, kFrameBytes);
    bench::ReplayCardSource<PacedCard> source(messages, kCards);
    lc::engine::TelephonyEngine engine(source, false);
    InProcessPort port(engine);
    ivr::HeadlessScheduler scheduler;
    ivr::SystemClock clock;
    std::FILE* errors = std::fopen("/dev/null", "w");
    ivr::LogStream errorLog(errors);
    ivr::LogMessages messagesSink(errorLog);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    fcntl(pipeFds[1], F_SETPIPE_SZ, 4096);
    std::FILE* out = fdopen(pipeFds[1], "w");
    ivr::LogStream outLog(out);
    ivr::LogActivity log(outLog);
    auto console = std::make_unique<ivr::IvrConsole>(
        ivr::IvrConsole::Deps{{port, scheduler, clock, messagesSink}, home, home + "profile.ini"});
    console->SetObserver(&log);
    std::atomic<bool> reading{!stalled}, stop{false};
    std::thread reader([&] { // until the end of the pipe
        char buffer[65536];
        for (;;) {
            if (!reading) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            if (read(pipeFds[0], buffer, sizeof buffer) <= 0)
                break;
        }
    });
    console->Start(true);

    // The engine's threads, with the tick timed.
    const std::size_t capacity = static_cast<std::size_t>(kSeconds) * 400 + 1000;
    std::vector<double> intervals, durations;
    intervals.reserve(capacity);
    durations.reserve(capacity);
    long overruns = 0;
    Clock::time_point last{};
    lc::platform::PeriodicTimer tick;
    tick.start(std::chrono::milliseconds(3), [&] {
        const auto begin = Clock::now();
        lc::engine::RunTick(engine.core());
        const auto end = Clock::now();
        if (durations.size() < capacity) {
            if (last != Clock::time_point{})
                intervals.push_back(std::chrono::duration<double, std::micro>(begin - last).count());
            durations.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
        }
        if (end - begin > std::chrono::milliseconds(3))
            ++overruns;
        last = begin;
    });
    std::thread timer([&] {
        auto next = Clock::now();
        while (!stop) {
            lc::engine::RunTimerStep(engine.core());
            engine.core().sendPosted();
            next += std::chrono::milliseconds(50);
            std::this_thread::sleep_until(next);
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    tick.stop();
    const bool realtime = tick.realtime();
    stop = true;
    timer.join();
    reading = true; // the console can write its last lines and end
    const uint64_t dropped = console->Calls().Texts().DroppedLines();
    console->Close();
    console->StopWorkers();
    console.reset();
    std::fclose(out);
    reader.join();
    close(pipeFds[0]);
    std::fclose(errors);
    return {Percentiles(intervals),
            Percentiles(durations),
            overruns,
            static_cast<long>(durations.size()),
            dropped,
            realtime};
}

} // namespace

int main() {
    const std::string home = std::filesystem::temp_directory_path().string() + "/tick_jitter_home/";
    std::filesystem::create_directories(home);
    std::printf("tick_jitter: %u cards x %u FXO ports = %u channels off-hook, every caller pressing keys,\n"
                "the console attached with its activity log on a pipe; %d s per run\n\n",
                kCards, kPorts, kCards * kPorts, kSeconds);
    std::printf("%-16s %8s %26s %26s %10s %14s %9s\n", "log output", "ticks", "interval us p50/p99/max",
                "duration us p50/p99/max", "over 3 ms", "lines dropped", "realtime");
    for (const bool stalled : {false, true}) {
        const Result r = Run(stalled, home);
        char interval[64], duration[64];
        std::snprintf(interval, sizeof interval, "%.0f / %.0f / %.0f", r.interval.p50, r.interval.p99,
                      r.interval.max);
        std::snprintf(duration, sizeof duration, "%.0f / %.0f / %.0f", r.duration.p50, r.duration.p99,
                      r.duration.max);
        std::printf("%-16s %8ld %26s %26s %10ld %14llu %9s\n", stalled ? "nobody reads" : "read", r.ticks,
                    interval, duration, r.overruns, static_cast<unsigned long long>(r.dropped),
                    r.realtime ? "yes" : "no");
        std::fflush(stdout);
    }
    std::filesystem::remove_all(home);
    std::printf("\nGoal: p99 and max of both runs within a few hundred microseconds of each other, and no\n"
                "tick longer than 3 ms.\n");
    return 0;
}
