// SPDX-License-Identifier: Apache-2.0
// Whole-system load: the real linecard-sim and ivrdesk --headless at several
// sizes (16-port FXO cards), every line called at once and its caller walking
// the menu (1, 1, then '*' and '1' in turn) for a set time. Printed per size:
// CPU share and cost per channel-frame (one channel, one 10 ms frame) of the
// console process, of its tick thread and of the simulator; resident memory,
// threads and context switches (wake-ups) of the console; lines answered and
// released; holes in the prompts heard on a sample of lines; and the time
// from the end of each key to the first sample of the prompt it selects.
//
// Usage: bench_system_load [--seconds S] [--lines N,N,...] [--sample K] [--perf DIR]
//   --seconds  length of the measured walk per size (default 30)
//   --lines    sizes, multiples of 16 up to 240 (default 16,64,128,240)
//   --sample   lines recorded and analysed per size (default 8)
//   --perf     record both processes with perf (cpu-clock) over the walk,
//              into DIR/ivrdesk-N.data and DIR/linecard-sim-N.data
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "installation.h"

namespace {

using e2e::Clock;
using namespace std::chrono_literals;

constexpr int kPortsPerCard = 16;
constexpr int kMaxLines = 240;
constexpr double kKeyOnMs = 80; // the simulator's default key length
constexpr double kFramesPerSecond = 100;

struct Options {
    int seconds = 30;
    std::vector<int> lines = {16, 64, 128, 240};
    int sample = 8;
    std::string perfDir;
};

// CPU time and scheduling of one task (process or thread) from /proc.
struct TaskSample {
    long ticks = 0; // utime + stime, clock ticks
    bool realtime = false;
};

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

long StatusField(const std::string& status, const std::string& key) {
    const auto at = status.find("\n" + key + ":");
    return at == std::string::npos ? 0 : std::atol(status.c_str() + at + key.size() + 2);
}

TaskSample SampleTask(const std::string& base) {
    TaskSample out;
    const std::string stat = ReadText(base + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return out;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 41 && rest >> field; ++i) {
        if (i == 14 || i == 15)
            out.ticks += std::stol(field);
        if (i == 41)
            out.realtime = std::stol(field) == SCHED_FIFO;
    }
    return out;
}

// Every thread of a process by thread id.
std::map<std::string, TaskSample> SampleThreads(pid_t pid) {
    std::map<std::string, TaskSample> out;
    const std::string base = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = opendir(base.c_str())) {
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.')
                out[e->d_name] = SampleTask(base + "/" + e->d_name);
        closedir(dir);
    }
    return out;
}

struct ProcessWindow {
    double cpuSeconds = 0;
    double tickSeconds = 0; // the busiest real-time thread: the engine's tick
    long switches = -1;     // context switches of all its threads (perf stat), -1 unknown
};

ProcessWindow Between(const std::map<std::string, TaskSample>& before,
                      const std::map<std::string, TaskSample>& after, long processTicks) {
    const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
    ProcessWindow out;
    out.cpuSeconds = processTicks / hz;
    for (const auto& [tid, a] : after) {
        const auto b = before.find(tid);
        if (b == before.end())
            continue;
        if (a.realtime)
            out.tickSeconds = std::max(out.tickSeconds, (a.ticks - b->second.ticks) / hz);
    }
    return out;
}

// One caller walking the menu, driven by the console's "prompt end" lines.
struct Walker {
    size_t step = 0; // prompts ended so far
    std::vector<Clock::time_point> keyEnds;
};

// Prompt `step` of every walk: root, n1, n11, n1, n11, ...
const char* PromptAt(size_t step) {
    if (step == 0)
        return "root";
    return step % 2 == 1 ? "n1" : "n11";
}
// The key pressed when prompt `step` ends.
const char* KeyAfter(size_t step) {
    return step == 0 || step % 2 == 1 ? "1" : "*";
}

// The channel and prompt path of a line "... ch N prompt end PATH".
bool ParsePromptEnd(const std::string& line, int* ch, std::string* path) {
    const auto tag = line.find(" ch ");
    const auto end = line.find(" prompt end ");
    if (tag == std::string::npos || end == std::string::npos || end < tag)
        return false;
    *ch = std::atoi(line.c_str() + tag + 4);
    *path = line.substr(end + 12);
    return true;
}

double Percentile(std::vector<double> values, double share) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1,
                           static_cast<size_t>(share * static_cast<double>(values.size())))];
}

struct Figures {
    int lines = 0;
    double seconds = 0;
    ProcessWindow desk, sim;
    long rssKb = 0;
    long threads = 0;
    int answered = 0, released = 0;
    int sampled = 0, outOfOrder = 0, holes = 0;
    double heardFrames = 0;
    std::vector<double> latencies;
    long keys = 0;
};

// The path of a program on PATH, empty when there is none.
std::string FindProgram(const std::string& name) {
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string dir; std::getline(path, dir, ':');)
        if (access((dir + "/" + name).c_str(), X_OK) == 0)
            return dir + "/" + name;
    return {};
}

// perf over the walk of one process: context switches of all its threads
// (threads started during the walk included), and with --perf a cpu-clock
// profile.
class PerfWatch {
  public:
    PerfWatch(const Options& o, const e2e::Rig& rig, pid_t pid, const std::string& name, int lines)
        : statFile_(rig.Folder() + "/" + name + "-stat.csv") {
        const std::string perf = FindProgram("perf");
        if (perf.empty())
            return;
        const std::string seconds = std::to_string(o.seconds);
        stat_ = std::make_unique<e2e::ChildProcess>(
            e2e::ChildProcess::Launch{{perf, "stat", "-x,", "-e", "context-switches", "-p",
                                       std::to_string(pid), "-o", statFile_, "--", "sleep", seconds},
                                      {}});
        if (!o.perfDir.empty())
            record_ = std::make_unique<e2e::ChildProcess>(e2e::ChildProcess::Launch{
                {perf, "record", "-q", "-e", "cpu-clock", "-g", "-p", std::to_string(pid), "-o",
                 o.perfDir + "/" + name + "-" + std::to_string(lines) + ".data", "--", "sleep", seconds},
                {}});
    }
    // Waits for perf to finish; the context switches counted, -1 without perf.
    long Switches() {
        if (!stat_)
            return -1;
        while (stat_->Running())
            std::this_thread::sleep_for(50ms);
        if (record_) {
            while (record_->Running())
                std::this_thread::sleep_for(50ms);
            if (const std::string errors = record_->Errors().Tail(5); !errors.empty())
                std::fprintf(stderr, "system_load: perf record: %s\n", errors.c_str());
        }
        std::istringstream in(ReadText(statFile_));
        for (std::string line; std::getline(in, line);)
            if (line.find(",context-switches") != std::string::npos)
                return std::atol(line.c_str());
        return -1;
    }

  private:
    std::string statFile_;
    std::unique_ptr<e2e::ChildProcess> stat_;
    std::unique_ptr<e2e::ChildProcess> record_;
};

bool RunSize(const Options& o, int lines, Figures* f) {
    f->lines = lines;
    e2e::Rig rig;
    e2e::Install(rig);
    const std::vector<std::string> cards(static_cast<size_t>(lines / kPortsPerCard),
                                         std::string(kPortsPerCard, 'O'));
    if (auto started = rig.Start(cards); !started) {
        std::fprintf(stderr, "system_load: %s\n", started.message());
        return false;
    }
    const pid_t desk = rig.Desk().Pid(), sim = rig.Sim().Pid();
    const size_t eventFrom = rig.Events().Size();
    const size_t deskFrom = rig.DeskLog().Size();
    for (int ch = 1; ch <= lines; ++ch)
        rig.Ok("ring " + std::to_string(ch) + " 555" + std::to_string(1000 + ch) + " callerid=fsk");
    for (int ch = 1; ch <= lines; ++ch)
        f->answered += rig.WaitEvent("answered", ch, eventFrom, 40s) ? 1 : 0;
    // The sample is spread over the cards.
    std::vector<int> sample;
    for (int i = 0; i < std::min(o.sample, lines); ++i)
        sample.push_back(1 + i * lines / std::min(o.sample, lines));
    std::map<int, Clock::time_point> listenStart;
    for (int ch : sample) {
        listenStart[ch] = Clock::now();
        rig.Ok("listen " + std::to_string(ch) + " " + rig.HeardPath("ch" + std::to_string(ch)));
    }

    std::map<int, Walker> walkers;
    for (int ch = 1; ch <= lines; ++ch)
        walkers[ch] = Walker{};
    const long deskTicks0 = SampleTask("/proc/" + std::to_string(desk)).ticks;
    const long simTicks0 = SampleTask("/proc/" + std::to_string(sim)).ticks;
    const auto desk0 = SampleThreads(desk), sim0 = SampleThreads(sim);
    PerfWatch perfDesk(o, rig, desk, "ivrdesk", lines);
    PerfWatch perfSim(o, rig, sim, "linecard-sim", lines);
    const auto wall0 = Clock::now();
    const auto until = wall0 + std::chrono::seconds(o.seconds);
    size_t cursor = deskFrom;
    while (Clock::now() < until) {
        for (const size_t size = rig.DeskLog().Size(); cursor < size; ++cursor) {
            int ch = 0;
            std::string path;
            if (!ParsePromptEnd(rig.DeskLog().At(cursor).text, &ch, &path) || !walkers.count(ch))
                continue;
            Walker& w = walkers[ch];
            if (path != rig.P(PromptAt(w.step)).path)
                continue;
            const char* key = KeyAfter(w.step++);
            const auto sent = rig.Press(ch, key);
            ++f->keys;
            w.keyEnds.push_back(sent + std::chrono::microseconds(static_cast<long>(kKeyOnMs * 1000)));
        }
        std::this_thread::sleep_for(5ms);
    }
    f->seconds = std::chrono::duration<double>(Clock::now() - wall0).count();
    const long deskTicks1 = SampleTask("/proc/" + std::to_string(desk)).ticks;
    const long simTicks1 = SampleTask("/proc/" + std::to_string(sim)).ticks;
    f->desk = Between(desk0, SampleThreads(desk), deskTicks1 - deskTicks0);
    f->sim = Between(sim0, SampleThreads(sim), simTicks1 - simTicks0);
    const std::string status = ReadText("/proc/" + std::to_string(desk) + "/status");
    f->rssKb = StatusField(status, "VmRSS");
    f->threads = StatusField(status, "Threads");
    f->desk.switches = perfDesk.Switches();
    f->sim.switches = perfSim.Switches();

    for (int ch : sample) {
        const auto heard = rig.Analyse(rig.StopListening(ch, "ch" + std::to_string(ch)));
        const Walker& w = walkers[ch];
        ++f->sampled;
        bool inOrder = true;
        for (size_t i = 0; i < heard.size() && inOrder; ++i)
            inOrder = heard[i].name == PromptAt(i);
        if (!inOrder) {
            ++f->outOfOrder;
            std::fprintf(stderr, "system_load: channel %d heard %s\n", ch, e2e::Rig::Describe(heard).c_str());
            continue;
        }
        for (size_t i = 0; i < heard.size(); ++i) {
            f->holes += heard[i].holes;
            f->heardFrames += heard[i].ms / 10.0;
            if (i > 0 && i - 1 < w.keyEnds.size())
                f->latencies.push_back(
                    heard[i].beginMs -
                    std::chrono::duration<double, std::milli>(w.keyEnds[i - 1] - listenStart[ch]).count());
        }
    }
    const size_t hangups = rig.Events().Size();
    for (int ch = 1; ch <= lines; ++ch)
        rig.Ok("hangup " + std::to_string(ch));
    for (int ch = 1; ch <= lines; ++ch)
        f->released += rig.WaitEvent("released", ch, hangups, 30s) ? 1 : 0;
    return true;
}

double Percent(double cpuSeconds, double wallSeconds) {
    return 100 * cpuSeconds / wallSeconds;
}
double MicrosPerChannelFrame(double cpuSeconds, const Figures& f) {
    return 1e6 * cpuSeconds / (f.lines * f.seconds * kFramesPerSecond);
}

// "N switches/s (M per channel-block of 20 ms)", or why there is no figure.
std::string Switches(long switches, const Figures& f) {
    if (switches < 0)
        return "context switches unknown (no perf)";
    const double perSecond = switches / f.seconds;
    char text[96];
    std::snprintf(text, sizeof text, "%.0f switches/s (%.2f per channel-block of 20 ms)", perSecond,
                  perSecond / (f.lines * 50.0));
    return text;
}

void Print(const Figures& f) {
    std::printf("--- %d lines, %.1f s walking, %ld keys\n", f.lines, f.seconds, f.keys);
    std::printf("  ivrdesk       %6.1f %% of a core  %6.2f us/channel-frame  RSS %ld MiB  %ld threads  %s\n",
                Percent(f.desk.cpuSeconds, f.seconds), MicrosPerChannelFrame(f.desk.cpuSeconds, f),
                f.rssKb / 1024, f.threads, Switches(f.desk.switches, f).c_str());
    std::printf("  ivrdesk tick  %6.1f %% of a core  %6.2f us/channel-frame\n",
                Percent(f.desk.tickSeconds, f.seconds), MicrosPerChannelFrame(f.desk.tickSeconds, f));
    std::printf("  linecard-sim  %6.1f %% of a core  %6.2f us/channel-frame  %s\n",
                Percent(f.sim.cpuSeconds, f.seconds), MicrosPerChannelFrame(f.sim.cpuSeconds, f),
                Switches(f.sim.switches, f).c_str());
    std::printf("  lines answered %d, released %d of %d\n", f.answered, f.released, f.lines);
    std::printf("  sample of %d lines: %d out of order, %d holes in %.0f frames of prompt heard\n", f.sampled,
                f.outOfOrder, f.holes, f.heardFrames);
    std::printf("  key end to prompt: median %.0f ms, p95 %.0f ms, max %.0f ms over %zu keys\n",
                Percentile(f.latencies, 0.5), Percentile(f.latencies, 0.95), Percentile(f.latencies, 1.0),
                f.latencies.size());
    std::fflush(stdout);
}

bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        if (arg == "--seconds") {
            o->seconds = std::atoi(value.c_str());
        } else if (arg == "--sample") {
            o->sample = std::atoi(value.c_str());
        } else if (arg == "--perf") {
            o->perfDir = value;
        } else if (arg == "--lines") {
            o->lines.clear();
            std::istringstream in(value);
            for (std::string n; std::getline(in, n, ',');)
                o->lines.push_back(std::atoi(n.c_str()));
        } else {
            return false;
        }
    }
    const bool sizesValid = std::all_of(o->lines.begin(), o->lines.end(), [](int n) {
        return n > 0 && n <= kMaxLines && n % kPortsPerCard == 0;
    });
    return sizesValid && !o->lines.empty() && o->seconds > 0 && o->sample > 0;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr,
                     "usage: %s [--seconds S] [--lines N,N,...] [--sample K] [--perf DIR]\n"
                     "  sizes are multiples of %d up to %d lines\n",
                     argv[0], kPortsPerCard, kMaxLines);
        return 2;
    }
    int status = 0;
    for (int lines : options.lines) {
        Figures f;
        if (!RunSize(options, lines, &f)) {
            status = 1;
            continue;
        }
        Print(f);
        if (f.answered != lines || f.released != lines || f.outOfOrder > 0)
            status = 1;
    }
    return status;
}
