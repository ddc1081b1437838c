// SPDX-License-Identifier: Apache-2.0
// Load: every FXO channel of two 16-port cards rings at once, is answered and
// walks its menu (1, 1, '*') at the same time as all the others. Counted from
// what the callers heard: dropped calls, cut prompts, late blocks (holes in a
// prompt), and the time from the end of each key to the first sample of the
// prompt it selects. The CPU share of the console (with the engine inside it)
// and of the simulator is measured over the busy part.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "installation.h"

namespace e2e {
namespace {

constexpr int kPorts = 32;
constexpr double kKeyOnMs = 80; // the simulator's default key length
// Late blocks allowed, as a share of the 10 ms frames of prompt heard. The
// play block of a channel is refilled by its play worker within one frame;
// on a machine whose cores are all busy a worker can miss that, and the
// frame goes out silent. The count is printed; a quiet machine shows 0.
constexpr double kLateBudget = 0.05;

// utime + stime of a process or thread, in clock ticks; `name` gets the
// thread's name, marked when it runs real-time (the engine's tick).
long CpuTicks(const std::string& statPath, std::string* name = nullptr) {
    std::ifstream in(statPath);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos)
        return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0, policy = 0;
    for (int i = 3; i <= 41 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
        if (i == 41)
            policy = std::stol(field);
    }
    if (name)
        *name = text.substr(open + 1, close - open - 1) + (policy == SCHED_FIFO ? " (real-time)" : "");
    return utime + stime;
}

// CPU ticks per thread name of a process.
std::map<std::string, long> ThreadTicks(pid_t pid) {
    std::map<std::string, long> out;
    const std::string base = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = opendir(base.c_str())) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.')
                continue;
            std::string name;
            const long ticks = CpuTicks(base + "/" + e->d_name + "/stat", &name);
            out[name] += ticks;
        }
        closedir(dir);
    }
    return out;
}

struct Walker {
    int ch;
    size_t step = 0; // index of the prompt waited for
    std::vector<Clock::time_point> keyEnds;
};

TEST(EndToEndLoad, TwoSixteenPortCardsAtOnce) {
    Rig rig;
    Install(rig);
    const std::string card(16, 'O');
    ASSERT_TRUE(rig.Start({card, card}));

    const std::vector<std::string> prompts = {"root", "n1", "n11", "n1"};
    const std::vector<std::string> keys = {"1", "1", "*"};
    // CPU is measured from the first ring to the end of the walks.
    const auto wall0 = Clock::now();
    const long desk0 = CpuTicks("/proc/" + std::to_string(rig.Desk().Pid()) + "/stat");
    const long sim0 = CpuTicks("/proc/" + std::to_string(rig.Sim().Pid()) + "/stat");
    const auto threads0 = ThreadTicks(rig.Desk().Pid());
    const size_t deskFrom = rig.DeskLog().Size();
    const size_t eventFrom = rig.Events().Size();
    for (int ch = 1; ch <= kPorts; ++ch)
        ASSERT_TRUE(
            rig.Ok("ring " + std::to_string(ch) + " 55500" + std::to_string(10 + ch) + " callerid=fsk"));
    int answered = 0;
    // A listener's first sample is taken at the simulator's next 10 ms frame
    // after the command, as is a key's first sample: both clocks agree to a frame.
    std::map<int, Clock::time_point> listenStart;
    for (int ch = 1; ch <= kPorts; ++ch) {
        if (rig.WaitEvent("answered", ch, eventFrom, 30s)) {
            ++answered;
            listenStart[ch] = Clock::now();
            EXPECT_TRUE(
                rig.Ok("listen " + std::to_string(ch) + " " + rig.HeardPath("ch" + std::to_string(ch))));
        }
    }
    ASSERT_EQ(answered, kPorts) << rig.Report();

    // Drive all walkers from the console's lines: a prompt's end lets its
    // caller press the next key.
    std::vector<Walker> walkers;
    for (int ch = 1; ch <= kPorts; ++ch)
        walkers.push_back({ch, 0, {}});
    size_t cursor = deskFrom;
    size_t finished = 0;
    const auto deadline = Clock::now() + 60s;
    while (finished < walkers.size() && Clock::now() < deadline) {
        const auto lines = rig.DeskLog().Lines();
        for (; cursor < lines.size(); ++cursor) {
            for (Walker& w : walkers) {
                if (w.step >= prompts.size())
                    continue;
                const std::string want =
                    " ch " + std::to_string(w.ch) + " prompt end " + rig.P(prompts[w.step]).path;
                if (!lines[cursor].text.ends_with(want))
                    continue;
                if (++w.step == prompts.size()) {
                    ++finished;
                } else {
                    const auto sent = rig.Press(w.ch, keys[w.step - 1]);
                    w.keyEnds.push_back(sent + std::chrono::microseconds(static_cast<long>(kKeyOnMs * 1000)));
                }
            }
        }
        std::this_thread::sleep_for(5ms);
    }
    const double wallSeconds = std::chrono::duration<double>(Clock::now() - wall0).count();
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    const double deskShare =
        (CpuTicks("/proc/" + std::to_string(rig.Desk().Pid()) + "/stat") - desk0) / tick / wallSeconds;
    const double simShare =
        (CpuTicks("/proc/" + std::to_string(rig.Sim().Pid()) + "/stat") - sim0) / tick / wallSeconds;
    const auto threads1 = ThreadTicks(rig.Desk().Pid());

    int dropped = 0, cut = 0, late = 0, wrongOrder = 0;
    double heardFrames = 0;
    std::vector<double> latencies;
    std::string problems;
    for (const Walker& w : walkers) {
        const auto heard = rig.Analyse(rig.StopListening(w.ch, "ch" + std::to_string(w.ch)));
        if (w.step < prompts.size()) {
            ++dropped;
            problems +=
                "channel " + std::to_string(w.ch) + " stopped at step " + std::to_string(w.step) + "\n";
            continue;
        }
        if (Rig::Names(heard) != prompts) {
            ++wrongOrder;
            problems += "channel " + std::to_string(w.ch) + " heard " + Rig::Describe(heard) + "\n";
            continue;
        }
        for (size_t i = 0; i < heard.size(); ++i) {
            late += static_cast<int>(std::ceil(heard[i].holeMs / 10.0 - 0.01));
            heardFrames += heard[i].ms / 10.0;
            if (heard[i].ContentMs() < rig.P(heard[i].name).ms - LengthAllowanceMs(heard[i])) {
                ++cut;
                problems += "channel " + std::to_string(w.ch) + " cut " + Rig::Describe({heard[i]}) + "\n";
            }
            if (i > 0) {
                const double keyEndMs =
                    std::chrono::duration<double, std::milli>(w.keyEnds[i - 1] - listenStart.at(w.ch))
                        .count();
                latencies.push_back(heard[i].beginMs - keyEndMs);
            }
        }
    }
    // Every call is released by the busy tone after the far end hangs up.
    const size_t hangups = rig.Events().Size();
    for (int ch = 1; ch <= kPorts; ++ch)
        EXPECT_TRUE(rig.Ok("hangup " + std::to_string(ch)));
    int released = 0;
    for (int ch = 1; ch <= kPorts; ++ch)
        released += rig.WaitEvent("released", ch, hangups, 20s) ? 1 : 0;

    std::sort(latencies.begin(), latencies.end());
    const double median = latencies.empty() ? 0 : latencies[latencies.size() / 2];
    const double worst = latencies.empty() ? 0 : latencies.back();
    std::printf(
        "load: %d channels, %d calls answered, %d released, %d dropped, %d out of order, %d cut prompts, "
        "%d late blocks (of %.0f frames heard)\n",
        kPorts, answered, released, dropped, wrongOrder, cut, late, heardFrames);
    std::printf(
        "load: key end to the first sample of the next prompt: median %.0f ms, max %.0f ms over %zu keys "
        "(keys last %.0f ms; negative: the prompt starts while the key still sounds)\n",
        median, worst, latencies.size(), kKeyOnMs);
    std::printf("load: CPU over %.1f s: ivrdesk (engine and console) %.1f%%, linecard-sim %.1f%%\n",
                wallSeconds, 100 * deskShare, 100 * simShare);
    for (const auto& [name, ticks] : threads1) {
        const auto before = threads0.find(name);
        const long spent = ticks - (before == threads0.end() ? 0 : before->second);
        std::printf("load:   ivrdesk threads %-28s %.1f%%\n", name.c_str(), 100 * spent / tick / wallSeconds);
    }
    RecordProperty("late_blocks", late);
    RecordProperty("cut_prompts", cut);
    RecordProperty("latency_median_ms", std::to_string(median));
    RecordProperty("latency_max_ms", std::to_string(worst));

    EXPECT_EQ(dropped, 0) << problems;
    EXPECT_EQ(wrongOrder, 0) << problems;
    EXPECT_EQ(cut, 0) << problems;
    EXPECT_LE(late, kLateBudget * heardFrames) << problems;
    EXPECT_EQ(released, kPorts) << rig.Report();
    EXPECT_LT(worst, 1000) << "a key took more than a second to select its prompt";
}

} // namespace
} // namespace e2e
