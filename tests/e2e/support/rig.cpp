// SPDX-License-Identifier: Apache-2.0
#include "rig.h"

#include <sys/wait.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef E2E_SIM_PROGRAM
#error E2E_SIM_PROGRAM names the linecard-sim program
#endif
#ifndef E2E_DESK_PROGRAM
#error E2E_DESK_PROGRAM names the ivrdesk program
#endif

namespace e2e {

namespace fs = std::filesystem;

namespace {

// Unix socket paths hold at most 107 bytes: the deepest one is
// dev/{class GUID}/card00, so the folder stays short.
std::string MakeFolder() {
    std::string base = fs::temp_directory_path().string();
    // A base of 40 bytes and the 14 added by the pattern below leave 53 of the 107 for the
    // socket's path inside the folder.
    if (base.size() > 40)
        base = "/tmp";
    // mkdtemp replaces the six X in place, so `pattern` is the real folder's path afterwards. An
    // empty result is reported later, by StartSim.
    std::string pattern = base + "/lc-e2e-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return {};
    for (const char* sub : {"dev", "home", "home/messages", "config", "prompts", "heard"})
        fs::create_directories(pattern + "/" + sub);
    return pattern;
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// `end` follows every line, the last one too: "a" and "b" with "\n" give "a\nb\n".
std::string Join(const std::vector<std::string>& lines, const char* end) {
    std::string out;
    for (const std::string& l : lines)
        out += l + end;
    return out;
}

} // namespace

// Two holes, for example, allow 25 + 2 * 50 = 125 ms.
double LengthAllowanceMs(const Heard& heard) {
    return 25.0 + 50.0 * heard.holes;
}

Rig::Rig() : folder_(MakeFolder()) {}

Rig::~Rig() {
    // Only a console that is still running is judged by its exit status. One that ended earlier,
    // by itself or through the test, is just released. The report is built here, while desk_ still
    // exists.
    if (desk_ && desk_->Running()) {
        // SIGTERM: the console closes the engine and ends its recordings.
        const int status = desk_->Stop();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "ivrdesk did not close cleanly (wait status " << status << ")\n"
            << Report();
    }
    desk_.reset();
    // The watcher appends to events_, so it has to be joined before the members go; destroying a
    // joinable std::thread would also end the whole test program.
    watching_ = false;
    if (watcher_.joinable())
        watcher_.join();
    control_.reset();
    sim_.reset();
    // Asked only after the console's exit was checked, so that an unclean close also keeps the
    // folder.
    const bool failed = testing::Test::HasFailure();
    if (failed || std::getenv("E2E_KEEP")) {
        std::printf("e2e: the test's folder is kept: %s\n", folder_.c_str());
    } else if (!folder_.empty()) {
        // With an error code remove_all reports a failure there instead of throwing out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
}

// Prompts are only appended: a prompt's place in `prompts_` is also the tone index by which
// Analyse finds its name.
const Prompt& Rig::AddPrompt(const std::string& name, double hz, int ms, WaveKind kind) {
    Prompt p{name, folder_ + "/prompts/" + name + ".wav", hz, ms};
    EXPECT_TRUE(WriteTone(p.path, hz, ms, kind)) << p.path;
    prompts_.push_back(p);
    return prompts_.back();
}

const Prompt& Rig::P(const std::string& name) const {
    for (const Prompt& p : prompts_)
        if (p.name == name)
            return p;
    // An unknown name fails the test but still has to yield a reference, so the first prompt
    // stands in. This relies on at least one prompt having been added.
    ADD_FAILURE() << "no prompt " << name;
    return prompts_.front();
}

// A vector of pairs rather than a map keeps the keys in the order given and lets a key appear
// twice. Each call replaces the whole file.
void Rig::WriteConfig(const std::vector<std::pair<std::string, std::string>>& keys) {
    std::vector<std::string> lines{"[IVR_CONFIG]"};
    for (const auto& [key, value] : keys)
        lines.push_back(key + "=" + value);
    WriteFile(Home() + "Config.ini", Join(lines, "\n"));
}

void Rig::WriteTrees(const std::vector<std::string>& lines) {
    WriteFile(Home() + "LC_IVR.ini", Join(lines, "\r\n"));
}

// Country 69 with extension 200 on port 0 gives "Country=69" under [Default] and "Fxs0=200" under
// [FXS_TEL].
void Rig::WriteProfile(int country, const std::map<int, std::string>& extensions) {
    std::vector<std::string> lines{"[Default]", "Country=" + std::to_string(country), "[FXS_TEL]"};
    for (const auto& [port, number] : extensions)
        lines.push_back("Fxs" + std::to_string(port) + "=" + number);
    // MakeFolder creates only config/, and an ofstream does not create a missing folder.
    fs::create_directories(folder_ + "/config/ivrdesk");
    WriteFile(folder_ + "/config/ivrdesk/ivrdesk.ini", Join(lines, "\n"));
}

void Rig::WriteText(const std::string& name, const std::string& text) {
    WriteFile(Home() + name, text);
}

testing::AssertionResult Rig::Start(const std::vector<std::string>& cards,
                                    const std::vector<std::string>& simArgs) {
    if (auto r = StartSim(cards, simArgs); !r)
        return r;
    return StartDesk();
}

testing::AssertionResult Rig::StartSim(const std::vector<std::string>& cards,
                                       const std::vector<std::string>& simArgs) {
    if (folder_.empty())
        return testing::AssertionFailure() << "no temporary folder";
    ChildProcess::Launch simLaunch{{E2E_SIM_PROGRAM, "--device-dir", DeviceDir()}, {}};
    // Each card gets a "--card" of its own: cards A and B become "--card A --card B".
    for (const std::string& c : cards) {
        simLaunch.argv.push_back("--card");
        simLaunch.argv.push_back(c);
    }
    simLaunch.argv.insert(simLaunch.argv.end(), simArgs.begin(), simArgs.end());
    sim_ = std::make_unique<ChildProcess>(simLaunch);
    // The control connection is tried only after "ready"; connecting earlier could find no socket
    // to reach.
    if (!sim_->Output().WaitForText("ready", 0, 10s))
        return testing::AssertionFailure() << "linecard-sim is not ready\n" << Report();
    auto client = sim::ControlClient::connect(DeviceDir());
    if (!client)
        return testing::AssertionFailure() << "cannot reach the control socket";
    control_.emplace(std::move(*client));
    StartWatch();
    return testing::AssertionSuccess();
}

testing::AssertionResult Rig::StartDesk() {
    LaunchDesk();
    return WaitDeskOpen(true);
}

void Rig::LaunchDesk(const std::map<std::string, std::string>& env) {
    // insert leaves an existing key alone, so an XDG_CONFIG_HOME in `env` has no effect and the
    // console stays within the rig's own profile folder.
    std::map<std::string, std::string> all{{"XDG_CONFIG_HOME", ConfigHome()}};
    all.insert(env.begin(), env.end());
    desk_ = std::make_unique<ChildProcess>(
        ChildProcess::Launch{{E2E_DESK_PROGRAM, "--headless", "--home", Home(), "--device-dir", DeviceDir()},
                             all,
                             deskFileSizeLimit_});
}

testing::AssertionResult Rig::WaitDeskOpen(bool failFast, std::chrono::milliseconds timeout) {
    // Success is told on standard output, failure on standard error.
    const auto deadline = Clock::now() + timeout;
    // Each round waits up to 20 ms for success and then looks at the errors without waiting. The
    // deadline is tested after the look, so even a zero timeout checks the output once. A console
    // that has exited fails at once, with or without `failFast`; without it, a reported open
    // failure is not final, because the card may still appear.
    while (!desk_->Output().WaitForText("ports open", 0, 20ms)) {
        if ((failFast && (desk_->Errors().WaitForText("did not open", 0, 0ms) ||
                          desk_->Errors().WaitForText("no usable port", 0, 0ms))) ||
            !desk_->Running() || Clock::now() > deadline)
            return testing::AssertionFailure() << "ivrdesk did not open the cards\n" << Report();
    }
    return testing::AssertionSuccess();
}

void Rig::KillSim() {
    // The watcher stops first, so the event log stays open for the next simulator.
    watching_ = false;
    if (watcher_.joinable())
        watcher_.join();
    // Until the next StartSim, Send answers "error no simulator".
    control_.reset();
    if (sim_)
        ::kill(sim_->Pid(), SIGKILL);
    sim_.reset();
}

// The watch has a connection of its own, so that event lines do not mix with the replies Send
// reads on control_. If it cannot be set up, no thread starts and events_ gets no lines from this
// simulator.
void Rig::StartWatch() {
    auto client = sim::ControlClient::connect(DeviceDir());
    if (!client || !client->request("watch"))
        return;
    // Set before the thread starts, or its loop could end before the first read.
    watching_ = true;
    // The thread owns the connection: it is moved into the lambda, which must be mutable to read
    // from it, and goes away with the thread.
    watcher_ = std::thread([this, c = std::move(*client)]() mutable {
        while (watching_) {
            const auto line = c.read_line(100);
            if (line)
                events_.Append(*line);
            else if (c.closed())
                break;
        }
        if (watching_) // the simulator ended by itself
            events_.Close();
    });
}

// Of a reply of several lines only the last counts, as it carries the outcome. Both local failures
// start with "error" too, so Ok treats them like a refusal by the simulator.
std::string Rig::Send(const std::string& line) {
    if (!control_)
        return "error no simulator";
    const auto reply = control_->request(line);
    return reply && !reply->empty() ? reply->back() : "error the simulator went away";
}

testing::AssertionResult Rig::Ok(const std::string& line) {
    const std::string reply = Send(line);
    if (reply.starts_with("ok"))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "'" << line << "' answered '" << reply << "'";
}

testing::AssertionResult Rig::Call(int ch, const std::string& number, const std::string& heardName) {
    // Noted before the ring, so that an answer arriving before the wait begins is still found and
    // the "answered" of an earlier call on this channel is not.
    const size_t from = events_.Size();
    // Channel 2 with number 5551234 sends "ring 2 5551234 callerid=fsk"; with an empty number it
    // sends "ring 2 callerid=none".
    const std::string callerId = number.empty() ? " callerid=none" : " " + number + " callerid=fsk";
    if (auto r = Ok("ring " + std::to_string(ch) + callerId); !r)
        return r;
    // USA cadence: 2 s ring, then Bell 202 caller ID; the console answers
    // once the caller-ID message is in, or 6 s into the ringing without one.
    if (!WaitEvent("answered", ch, from, 20s))
        return testing::AssertionFailure() << "channel " << ch << " was not answered\n" << Report();
    listenStart_[ch] = Clock::now();
    return Ok("listen " + std::to_string(ch) + " " + HeardPath(heardName));
}

Clock::time_point Rig::ListenStart(int ch) const {
    const auto it = listenStart_.find(ch);
    // A channel on which no listener was started gives the clock's epoch, not an error.
    return it == listenStart_.end() ? Clock::time_point{} : it->second;
}

Clock::time_point Rig::Press(int ch, const std::string& keys) {
    // Taken before the command goes out, so a delay measured from it includes the command's round
    // trip and is never too short.
    const auto at = Clock::now();
    EXPECT_TRUE(Ok("dtmf " + std::to_string(ch) + " " + keys));
    return at;
}

std::vector<float> Rig::StopListening(int ch, const std::string& heardName) {
    // The listener is ended before its file is read. A file that cannot be read fails the test and
    // yields no samples, so the caller's analysis still runs.
    EXPECT_TRUE(Ok("listen " + std::to_string(ch) + " off"));
    auto samples = ReadMono8k(HeardPath(heardName));
    EXPECT_TRUE(samples.has_value()) << "cannot read " << HeardPath(heardName);
    return samples.value_or(std::vector<float>{});
}

std::optional<size_t> Rig::WaitEvent(const std::string& what, int ch, size_t from,
                                     std::chrono::milliseconds timeout) {
    // The line must equal the prefix or go on with a space: "answered 1" matches "answered 1 x"
    // but not "answered 12".
    const std::string prefix = what + " " + std::to_string(ch);
    return events_.WaitFor([&](const std::string& l) { return l == prefix || l.starts_with(prefix + " "); },
                           from, timeout);
}

std::optional<size_t> Rig::WaitDesk(int ch, const std::string& text, size_t from,
                                    std::chrono::milliseconds timeout) {
    // The spaces on both sides keep channel 1 from matching " ch 12 ".
    const std::string tag = " ch " + std::to_string(ch) + " ";
    return DeskLog().WaitFor(
        [&](const std::string& l) {
            // `text` is looked for only behind the tag, so the same words earlier in the line do
            // not count.
            const auto at = l.find(tag);
            return at != std::string::npos && l.find(text, at + tag.size()) != std::string::npos;
        },
        from, timeout);
}

std::optional<size_t> Rig::WaitPromptEnd(int ch, const std::string& promptName, size_t from,
                                         std::chrono::milliseconds timeout) {
    // The console's line is matched by the prompt's full path, not by its short name.
    return WaitDesk(ch, "prompt end " + P(promptName).path, from, timeout);
}

std::vector<Heard> Rig::Analyse(const std::vector<float>& samples, const std::vector<double>& extraHz) const {
    // The order matters: prompts first, then the extra frequencies, since FindTones reports a tone
    // by its index in this list. With three prompts and an extra 620 Hz, index 3 is past the
    // prompts and is named "tone 620".
    std::vector<double> hz;
    for (const Prompt& p : prompts_)
        hz.push_back(p.hz);
    hz.insert(hz.end(), extraHz.begin(), extraHz.end());
    std::vector<Heard> out;
    for (const ToneSegment& s : FindTones(samples, hz)) {
        const size_t t = static_cast<size_t>(s.tone);
        const std::string name =
            t < prompts_.size() ? prompts_[t].name : "tone " + std::to_string(static_cast<int>(hz[t]));
        out.push_back({name, s.BeginMs(), s.Ms(), s.holes.count, s.HoleMs()});
    }
    return out;
}

// Times are cut to whole milliseconds, and holes are mentioned only when there are some: "root(at
// 12 ms, 402 ms) ".
std::string Rig::Describe(const std::vector<Heard>& heard) {
    std::ostringstream out;
    for (const Heard& h : heard) {
        out << h.name << "(at " << static_cast<int>(h.beginMs) << " ms, " << static_cast<int>(h.ms) << " ms";
        if (h.holes)
            out << ", " << h.holes << " holes of " << static_cast<int>(h.holeMs) << " ms";
        out << ") ";
    }
    return out.str();
}

void Rig::NoteHoles(const std::vector<Heard>& heard) {
    for (const Heard& h : heard)
        if (h.holes)
            std::printf("e2e: note: %s has %d holes of %.0f ms in all (late blocks)\n", h.name.c_str(),
                        h.holes, h.holeMs);
}

std::vector<std::string> Rig::Names(const std::vector<Heard>& heard) {
    std::vector<std::string> out;
    for (const Heard& h : heard)
        out.push_back(h.name);
    return out;
}

// Usable at any stage, as failures before either program has started call it too: a program that
// does not exist is left out.
std::string Rig::Report() const {
    std::ostringstream out;
    if (desk_) {
        out << "--- ivrdesk output (last 60 lines)\n" << desk_->Output().Tail(60);
        out << "--- ivrdesk errors (last 20 lines)\n" << desk_->Errors().Tail(20);
    }
    out << "--- simulator events (last 60)\n" << events_.Tail(60);
    if (sim_)
        out << "--- linecard-sim errors (last 20 lines)\n" << sim_->Errors().Tail(20);
    return out.str();
}

} // namespace e2e
