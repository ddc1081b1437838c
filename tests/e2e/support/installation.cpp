// SPDX-License-Identifier: Apache-2.0
#include "installation.h"

namespace e2e {

namespace {

// Fills a rig with a fixed set of tones, a menu tree, settings, listed users and extensions, and
// scripts a call that leads to a recording. Each table row gives a prompt's name, frequency,
// length in milliseconds and encoding. Install adds these prompts first, then looks up their paths
// by name for the tree and the configuration, so a renamed row must be renamed there too.
// StartRecording relies on the same names and menu keys when it follows the console's log.
struct PromptRow {
    const char* name;
    double hz;
    int ms;
    WaveKind kind;
};

// 140 Hz apart (1.4 analysis bins), clear of the busy (480+620 Hz) and
// ring-back (440+480 Hz) tones; the encodings vary over the formats the
// console plays.
constexpr PromptRow kPrompts[] = {
    {"root", 700, 400, WaveKind::Ima8k},          {"n1", 840, 300, WaveKind::Pcm16k},
    {"n11", 980, 300, WaveKind::Pcm11k},          {"n5", 1120, 300, WaveKind::Ima8k},
    {"error", 1260, 250, WaveKind::Pcm8k},        {"vm_start", 1400, 300, WaveKind::Ima8k},
    {"vm_end", 1540, 300, WaveKind::Pcm16k},      {"quiz_intro", 1680, 300, WaveKind::Ima8k},
    {"q1", 1820, 600, WaveKind::Pcm11k},          {"q2", 1960, 600, WaveKind::Ima8k},
    {"q3", 2100, 600, WaveKind::Pcm16k},          {"good", 2240, 300, WaveKind::Ima8k},
    {"normal", 2380, 300, WaveKind::Pcm11k},      {"failure", 2520, 300, WaveKind::Ima8k},
    {"switch", 2660, 300, WaveKind::Pcm8k},       {"auth_fail", 2800, 300, WaveKind::Ima8k},
    {"caller_talk", 2940, 1500, WaveKind::Pcm8k}, {"set_talk", 3080, 1500, WaveKind::Pcm8k},
};

} // namespace

void Install(Rig& rig, const std::vector<int>& fxsPorts) {
    for (const PromptRow& p : kPrompts)
        rig.AddPrompt(p.name, p.hz, p.ms, p.kind);
    auto path = [&](const char* name) { return rig.P(name).path; };
    // The part before "=" is the sequence of keys from the root, so "11" is key 1 pressed again
    // below "1". Entry 5 carries a trailing "@" and is the one guarded by the caller check.
    rig.WriteTrees({"[Template] ", "0=" + path("root"), "1=" + path("n1"), "11=" + path("n11"),
                    "2=English_Training", "3=Recording_Message", "4=Switches_Over", "5=" + path("n5") + "@"});
    rig.WriteText("users.txt", std::string(kListedCaller) + "\n" + kOtherListed + "\n");
    // Each topic value starts with the digit of its right answer, directly followed by the
    // prompt's path.
    rig.WriteConfig({
        {"Error_Prompt", path("error")},
        {"Rec_Msg_Prompt", path("vm_start")},
        {"Rec_Msg_End", path("vm_end")},
        {"REC_MSG_SAVE_PATH", rig.Home() + "messages/"},
        {"Trainning_Prompt", path("quiz_intro")},
        {"Topic_Count", "3"},
        {"Topic_1", "1" + path("q1")},
        {"Topic_2", "2" + path("q2")},
        {"Topic_3", "3" + path("q3")},
        {"Result_Good", path("good")},
        {"Result_Normal", path("normal")},
        {"Result_Failure", path("failure")},
        {"Switches_OVer_Prompt", path("switch")},
        {"Authentica_File", rig.Home() + "users.txt"},
        {"Authenticate_Fail_Sound", path("auth_fail")},
    });
    // Numbers follow the order of the list, not of the ports: {3, 1} gives port 3 "21" and port 1
    // "22".
    std::map<int, std::string> extensions;
    int number = 21;
    for (int port : fxsPorts)
        extensions[port] = std::to_string(number++);
    rig.WriteProfile(kUsa, extensions);
}

std::string StartRecording(Rig& rig, int ch, const std::string& number, const std::string& heardName) {
    // The log position is taken before the call, so a line written before the wait begins is still
    // found.
    size_t from = rig.DeskLog().Size();
    EXPECT_TRUE(rig.Call(ch, number, heardName));
    EXPECT_TRUE(rig.WaitPromptEnd(ch, "root", from)) << rig.Report();
    // Moving the start forward before each key press keeps lines from an earlier step from
    // satisfying the next wait.
    from = rig.DeskLog().Size();
    rig.Press(ch, "3");
    EXPECT_TRUE(rig.WaitPromptEnd(ch, "vm_start", from)) << rig.Report();
    from = rig.DeskLog().Size();
    rig.Press(ch, "9");
    const auto started = rig.WaitDesk(ch, "recording start ", from);
    EXPECT_TRUE(started) << rig.Report();
    // EXPECT_TRUE records a failure but carries on, so the empty result must be caught before it
    // is dereferenced.
    if (!started)
        return {};
    const std::string text = rig.DeskLog().At(*started).text;
    const std::string tag = "recording start ";
    // Keeps what follows the tag: a line ending in "recording start /m/a.wav" yields "/m/a.wav".
    return text.substr(text.find(tag) + tag.size());
}

} // namespace e2e
