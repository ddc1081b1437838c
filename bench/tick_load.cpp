// SPDX-License-Identifier: Apache-2.0
// tick_load: the cost of the engine's tick on a full system: 15 fake 16-port
// cards (240 FXO channels), every line off-hook, DTMF detection on in both
// directions, hang-up detection running, call-progress detection on (its
// default) and echo canceller off; then the same with the echo canceller on
// (command 162 bit 0) and, to show the tone unit's share, with call-progress
// detection off (command 4 mode 0). Every channel sends the 400 Hz test tone
// (command 216), so the echo canceller has a reference to adapt to. Each tick
// here processes one 10 ms frame on every card, so the CPU time of one tick is the cost of 10 ms of audio.
// Operator new is counted to show that the tick does not allocate.
//
// Prints a table: CPU time per 10 ms of audio, as a share of one core's real
// time, and per channel.
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "card_source.h"
#include "channel.h"
#include "dtmf_card_messages.h"
#include "replay_card_source.h"
#include "telephony_engine.h"
#include "tick.h"

extern "C" {
#include <spandsp.h>
}

namespace {

std::atomic<long> gAllocations{0};

} // namespace

void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

constexpr unsigned kCards = 15;
constexpr unsigned kPorts = 16;
constexpr unsigned kFrameBytes = 80;
constexpr int kWarmupTicks = 200;
const int kMeasuredTicks =
    std::getenv("LC_TICKS") ? std::atoi(std::getenv("LC_TICKS")) : 3000; // 30 s of audio by default

// A card whose audio message is always waiting: frames of DTMF keys and
// pauses in every column, cycling through a prepared signal.
class BenchCard final : public lc::platform::CardDevice {
  public:
    explicit BenchCard(const std::vector<std::vector<uint8_t>>& messages) : messages_(messages) {}
    unsigned portCount() const override { return kPorts; }
    int control(std::span<const uint8_t> request, std::span<uint8_t> reply, int, int&) override {
        switch (request[0]) {
        case 2:
            reply[0] = 1;
            for (unsigned p = 0; p < kPorts; ++p) {
                reply[1 + p] = 2; // FXO
                reply[1 + kPorts + p] = 0;
            }
            return 1 + 2 * kPorts;
        case 17:
            reply[0] = 1; // off-hook
            return 1;
        default:
            reply[0] = 0;
            return 1;
        }
    }
    int readAudio(std::span<uint8_t> buffer) override {
        const auto& m = messages_[next_++ % messages_.size()];
        std::memcpy(buffer.data(), m.data(), m.size());
        return static_cast<int>(m.size());
    }
    int writeAudio(std::span<const uint8_t> buffer) override { return static_cast<int>(buffer.size()); }

  private:
    const std::vector<std::vector<uint8_t>>& messages_;
    std::size_t next_ = 0;
};

std::atomic<long> gDtmfEvents{0};

uint32_t CountEvents(uint32_t word, uintptr_t, uintptr_t) {
    if ((word & 0xFFFF) == EVT_DTMF)
        gDtmfEvents.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

struct Result {
    double cpuPerTickUs;
    long allocations;
    long dtmfEvents;
};

struct Setup {
    const char* name;
    bool echo;  // command 162 bit 0 on every channel
    bool tones; // command 4 mode 1 (the default) on every channel
};

Result Run(const Setup& setup) {
    const auto messages = bench::DtmfCardMessages("1234567890*#ABCD", kPorts, kFrameBytes);
    bench::ReplayCardSource<BenchCard> source(messages, kCards);
    lc::engine::TelephonyEngine engine(source, false);
    const OpenSettings settings{69, 1, 160};
    if (engine.open(&CountEvents, 0, &settings) != 0) {
        std::fprintf(stderr, "open failed\n");
        std::exit(1);
    }
    const uint8_t both = 0x11, echoFlag = setup.echo ? 1 : 0, toneMode = setup.tones ? 1 : 0, on = 1;
    for (uint16_t ch = 0; ch < kCards * kPorts; ++ch) {
        engine.control(CMD_SET_DETECT, ch, &both, 1, nullptr, 0);
        engine.control(CMD_SET_ECHO, ch, &echoFlag, 1, nullptr, 0);
        engine.control(CMD_FXO_TONE_DETECT, ch, &toneMode, 1, nullptr, 0);
        engine.control(CMD_SET_TEST_TONE, ch, &on, 1, nullptr, 0);
    }
    auto& core = engine.core();
    for (int i = 0; i < kWarmupTicks; ++i)
        lc::engine::RunTick(core);
    gDtmfEvents.store(0);
    const long allocationsBefore = gAllocations.load();
    const double start = CpuSeconds();
    for (int i = 0; i < kMeasuredTicks; ++i)
        lc::engine::RunTick(core);
    const double cpu = CpuSeconds() - start;
    const long allocations = gAllocations.load() - allocationsBefore;
    engine.close();
    return {cpu / kMeasuredTicks * 1e6, allocations, gDtmfEvents.load()};
}

} // namespace

int main() {
    std::printf("tick_load: %u cards x %u ports = %u FXO channels off-hook, DTMF detection both ways,\n"
                "%d ticks of 10 ms audio each (%.0f s of audio)\n\n",
                kCards, kPorts, kCards * kPorts, kMeasuredTicks, kMeasuredTicks * 0.01);
    std::printf("%-26s %16s %18s %18s %14s %12s\n", "configuration", "CPU us / 10 ms", "share of 1 core",
                "CPU us / channel", "allocations", "DTMF events");
    const Setup setups[] = {{"echo off, tones on", false, true},
                            {"echo on, tones on", true, true},
                            {"echo off, tones off", false, false}};
    for (const Setup& setup : setups) {
        const Result r = Run(setup);
        std::printf("%-26s %16.1f %17.2f%% %18.3f %14ld %12ld\n", setup.name, r.cpuPerTickUs,
                    r.cpuPerTickUs / 10000.0 * 100.0, r.cpuPerTickUs / (kCards * kPorts), r.allocations,
                    r.dtmfEvents);
    }
    std::printf("\nGoal: under 2%% of one core with the echo canceller off, under 15%% with it on,\n0 "
                "allocations inside the tick.\n");
    return 0;
}
