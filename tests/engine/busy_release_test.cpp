// SPDX-License-Identifier: Apache-2.0
// A caller who hangs up leaves the line playing the exchange's busy tone: the
// tick must release the line. For every tone zone, the engine is opened on a
// fake card with a country of that zone, an FXO line goes off-hook and the far
// end's busy tone arrives, made by spandsp's tone generator from the E.180
// plans typed for the tests (e180_plans.h) and carried through G.711. The
// tick reports event 4 class 2 on the first busy answer and hangs the line up
// (driver command 19) on the next one.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "../dsp/e180_plans.h"
#include "channel_dsp.h"
#include "country_table.h"
#include "engine_harness.h"
#include "spandsp_frames.h"

extern "C" {
#include <spandsp.h>
}

namespace lc::test {
namespace {

constexpr int kRate = 8000;            // samples per second
constexpr int kLeadMs = 1000;          // quiet line after the off-hook, before the busy tone
constexpr int kBusyMs = 8000;          // busy tone fed at most
constexpr int kClassDeadlineMs = 3000; // busy start to event 4 class 2
constexpr int kLevelDbm0 = -20;        // received level of each component
constexpr unsigned kPort = 1;          // an FXO port of the card "OOOOSSSS"
constexpr uint8_t kBusyClass = 2;      // class of event 4 for the busy tone
constexpr uint8_t kOnHook = 19;        // driver command: on-hook
constexpr int kFrameMs = 10;

// kLeadMs of silence, then the busy tone for kBusyMs, both in 16-bit linear.
Samples FarEndBusy(const e180::Tone& busy) {
    Samples out = Silence(static_cast<std::size_t>(kLeadMs) * kRate / 1000);
    tone_gen_descriptor_t* desc =
        tone_gen_descriptor_init(nullptr, busy.f1, kLevelDbm0, busy.f2, busy.f2 ? kLevelDbm0 : 0,
                                 busy.cadence[0], busy.cadence[1], busy.cadence[2], busy.cadence[3], 1);
    tone_gen_state_t* gen = tone_gen_init(nullptr, desc);
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(kBusyMs) * kRate / 1000);
    std::size_t done = start;
    while (done < out.size()) {
        const int n = tone_gen(gen, out.data() + done, static_cast<int>(out.size() - done));
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    tone_gen_free(gen);
    tone_gen_descriptor_free(desc);
    return out;
}

bool SameName(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Index of the country table row named like the zone (any case), if any.
std::optional<uint8_t> CountryOfZone(std::string_view zone) {
    for (std::size_t i = 0; i < engine::kCountries.size(); ++i)
        if (SameName(engine::kCountries[i].name, zone))
            return static_cast<uint8_t>(i);
    return std::nullopt;
}

bool IsZone(std::string_view country) {
    return std::any_of(e180::kPlans.begin(), e180::kPlans.end(),
                       [&](const e180::Plan& p) { return SameName(p.name, country); });
}

struct Release {
    int classMs = -1;        // busy start to event 4 class 2, ms
    int onHookMs = -1;       // busy start to command 19, ms
    bool otherClass = false; // an event 4 of another class after the busy tone began
};

// Opens the engine with `country` and feeds `audio` to the off-hook FXO line
// frame by frame, the signal thread's work after every tick, until the line
// is hung up. zoneName, when set, gives the channel the tone unit of that zone
// (a zone that no country row names).
Release FeedBusy(uint8_t country, const Samples& audio, std::string_view zoneName = {}) {
    // The zone's detectors and their buffers outlive the engine (declared before it).
    std::array<uint8_t, 2 * 160> zoneBuffers{};
    std::optional<engine::ChannelDsp> zoneDsp;
    Harness h({"OOOOSSSS"});
    EXPECT_EQ(h.open(country), LC_OK);
    h.timer(1);
    h.card(0).changeStatus(kPort, engine::kStatusOffHook);
    h.signal();
    engine::Channel& ch = h.channel(kPort);
    if (!zoneName.empty()) {
        const std::span<uint8_t> buffers(zoneBuffers);
        zoneDsp.emplace(ch.slot, zoneName, buffers.first(160), buffers.last(160), false);
        ch.dsp = &*zoneDsp;
    }
    h.log.clear();
    h.card(0).clearRequests();

    const Frames frames = ToFrames(audio);
    const Frames silent(8, std::vector<uint8_t>(80, 0xFF));
    Release r;
    for (std::size_t i = 0; i < frames.size() && r.onHookMs < 0; ++i) {
        Frames all = silent;
        all[kPort] = frames[i];
        h.card(0).queueFrames(all);
        h.tick();
        h.signal();
        const int busyMs = static_cast<int>(i + 1) * kFrameMs - kLeadMs;
        for (const auto& e : h.log.of(EVT_TONE)) {
            if (e.channel == kPort && e.value == kBusyClass && r.classMs < 0)
                r.classMs = busyMs;
            else if (busyMs > 0)
                r.otherClass = true;
        }
        h.log.clear();
        for (const auto& req : h.card(0).requestsOf(kOnHook))
            if (req.size() > 1 && req[1] == kPort)
                r.onHookMs = busyMs;
    }
    return r;
}

class BusyRelease : public testing::TestWithParam<int> {
  protected:
    const e180::Plan& plan() const { return e180::kPlans[GetParam()]; }
};

TEST_P(BusyRelease, LineIsReleased) {
    const e180::Plan& p = plan();
    ASSERT_GE(p.busy.f2, 0) << "busy tones are plain tones or pairs";
    const std::optional<uint8_t> country = CountryOfZone(p.name);
    const Release r =
        country ? FeedBusy(*country, FarEndBusy(p.busy)) : FeedBusy(0, FarEndBusy(p.busy), p.name);
    std::printf("zone %-12s country %-3s class 2 after %5d ms, on-hook after %5d ms\n",
                std::string(p.name).c_str(), country ? std::to_string(*country).c_str() : "-", r.classMs,
                r.onHookMs);
    EXPECT_GE(r.classMs, 0) << "no event 4 class 2";
    EXPECT_LE(r.classMs, kClassDeadlineMs);
    EXPECT_GT(r.onHookMs, r.classMs) << "the line was not hung up after the busy class";
    EXPECT_FALSE(r.otherClass);
}

INSTANTIATE_TEST_SUITE_P(Zones, BusyRelease, testing::Range(0, static_cast<int>(e180::kPlans.size())),
                         [](const auto& info) { return std::string(e180::kPlans[info.param].name); });

// Zones that no country row names: their tone unit is reached only through
// the zone name (checked above); every other zone has its country.
TEST(BusyReleaseZones, EveryZoneButTwoHasACountry) {
    for (const auto& p : e180::kPlans) {
        const bool unnamed = p.name == "Estonia" || p.name == "Lithuania";
        EXPECT_EQ(CountryOfZone(p.name).has_value(), !unnamed) << p.name;
    }
}

// A country outside the zones plays and hears the CHINA zone's tones.
class OutsideZones : public testing::TestWithParam<uint8_t> {};

TEST_P(OutsideZones, ChinaBusyToneReleasesTheLine) {
    ASSERT_FALSE(IsZone(engine::kCountries[GetParam()].name));
    const e180::Plan& china = e180::kPlans[7];
    ASSERT_EQ(china.name, "CHINA");
    const Release r = FeedBusy(GetParam(), FarEndBusy(china.busy));
    EXPECT_GE(r.classMs, 0) << "no event 4 class 2";
    EXPECT_LE(r.classMs, kClassDeadlineMs);
    EXPECT_GT(r.onHookMs, r.classMs);
}

INSTANTIATE_TEST_SUITE_P(Countries, OutsideZones, testing::Values(0, 35, 70), // ARGENTINA, LATVIA, YEMEN
                         [](const auto& info) { return std::string(engine::kCountries[info.param].name); });

// Another zone's busy tone (USA 480+620 Hz to an ARGENTINA line, whose zone
// is CHINA at 450 Hz) is no busy tone of the zone: the tone unit does not
// release the line on it.
TEST(OutsideZonesCheck, UsaBusyIsNotChinaBusy) {
    const Release r = FeedBusy(0, FarEndBusy(e180::kPlans[30].busy));
    EXPECT_LT(r.classMs, 0);
}

} // namespace
} // namespace lc::test
