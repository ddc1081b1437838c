// SPDX-License-Identifier: Apache-2.0
// Rig: one private installation for an end-to-end test. It makes a temporary
// folder with the device directory, the program folder (ivrdesk --home), the
// profile folder (XDG_CONFIG_HOME) and the prompts; writes the settings files;
// starts linecard-sim and ivrdesk --headless; drives the simulated callers and
// sets over the control socket and keeps the simulator's event lines.
//
// Layout of the folder:
//   dev/      LINECARD_DEVICE_DIR: card sockets, control socket, engine lock
//   home/     program folder: Config.ini, LC_IVR.ini, score.txt, users.txt
//   home/messages/  voice mail (REC_MSG_SAVE_PATH)
//   config/   XDG_CONFIG_HOME: ivrdesk/ivrdesk.ini
//   prompts/  the tone prompts; heard/ what the listeners recorded
//
// Threads: the test thread owns the rig; a reader thread appends watch lines
// to Events(), and each child's reader its standard output.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "line_log.h"
#include "phone_client.h"
#include "sound_files.h"
#include "tone_analysis.h"

namespace e2e {

using namespace std::chrono_literals;

inline constexpr int kUsa = 69; // country index of the USA row: Bell 202 caller ID, 480+620 Hz busy tone

// A prompt made by the rig: a tone of its own frequency.
struct Prompt {
    std::string name;
    std::string path;
    double hz;
    int ms;
};

// One tone heard by a listener, named after the prompt (or "tone 1234").
struct Heard {
    std::string name;
    double beginMs;
    double ms;     // from its first to its last sample
    int holes;     // silent holes inside it (blocks that came late)
    double holeMs; // their total length
    double ContentMs() const { return ms - holeMs; }
};

// The allowance for a prompt's heard length: 25 ms for the edges, and for each
// hole the 50 ms a late block may take with it.
double LengthAllowanceMs(const Heard& heard);

class Rig {
  public:
    Rig();
    // Stops ivrdesk, then linecard-sim; removes the folder unless the test
    // failed or E2E_KEEP is set (the path is then printed).
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    const std::string& Folder() const { return folder_; }
    std::string Home() const { return folder_ + "/home/"; }
    std::string DeviceDir() const { return folder_ + "/dev"; }
    std::string ConfigHome() const { return folder_ + "/config"; }
    std::string HeardPath(const std::string& name) const { return folder_ + "/heard/" + name + ".wav"; }

    // --- Settings, before Start.
    // A tone prompt in prompts/NAME.wav.
    const Prompt& AddPrompt(const std::string& name, double hz, int ms, WaveKind kind);
    const Prompt& P(const std::string& name) const;
    // Config.ini, section "IVR_CONFIG", one key per line.
    void WriteConfig(const std::vector<std::pair<std::string, std::string>>& keys);
    // LC_IVR.ini, the service trees, as given (lines end with CR LF).
    void WriteTrees(const std::vector<std::string>& lines);
    // The program profile: the country and the extension numbers ("Fxs%d").
    void WriteProfile(int country, const std::map<int, std::string>& extensions);
    // A text file in the program folder (user IDs).
    void WriteText(const std::string& name, const std::string& text);
    // ivrdesk runs with this file-size limit (see ChildProcess::Launch).
    void LimitDeskFileSize(uint64_t bytes) { deskFileSizeLimit_ = bytes; }

    // --- Programs.
    // Starts linecard-sim with these cards and waits for "ready", then
    // ivrdesk --headless and waits for its ports to open.
    // simArgs: further arguments of linecard-sim.
    testing::AssertionResult Start(const std::vector<std::string>& cards,
                                   const std::vector<std::string>& simArgs = {});
    // The two halves of Start: the simulator, and ivrdesk (a failure once
    // ivrdesk has told on standard error that it did not open the cards or
    // found no usable port).
    testing::AssertionResult StartSim(const std::vector<std::string>& cards,
                                      const std::vector<std::string>& simArgs = {});
    testing::AssertionResult StartDesk();
    // The steps of StartDesk, for a console started before its card:
    // ivrdesk --headless --device-dir dev/ with `env` added (no wait), and the
    // wait for its ports to open, failing at once on a failed open or no
    // usable port when `failFast` is set.
    void LaunchDesk(const std::map<std::string, std::string>& env = {});
    testing::AssertionResult WaitDeskOpen(bool failFast, std::chrono::milliseconds timeout = 20s);
    // Ends linecard-sim with SIGKILL, as a crash would (its watch and control
    // connections go with it).
    void KillSim();
    ChildProcess& Desk() { return *desk_; }
    ChildProcess& Sim() { return *sim_; }
    LineLog& DeskLog() { return desk_->Output(); }
    LineLog& Events() { return events_; }

    // --- The network, through the control socket.
    // One command; the last reply line ("ok ..." or "error ...").
    std::string Send(const std::string& line);
    testing::AssertionResult Ok(const std::string& line);
    // Rings FXO channel `ch` with Bell 202 caller ID (none when `number` is
    // empty) and waits until the console has answered it; the listener then
    // records heard/NAME.wav.
    testing::AssertionResult Call(int ch, const std::string& number, const std::string& heardName);
    // When the listener of `ch` started (its first sample, within a frame).
    Clock::time_point ListenStart(int ch) const;
    // The far end presses keys; returns when the command was sent.
    Clock::time_point Press(int ch, const std::string& keys);
    // Ends a listener and decodes its file.
    std::vector<float> StopListening(int ch, const std::string& heardName);

    // --- Waiting (generous bounds, polling the logs).
    // The next simulator event line "WHAT CH ..." at or after `from`.
    std::optional<size_t> WaitEvent(const std::string& what, int ch, size_t from,
                                    std::chrono::milliseconds timeout = 15s);
    // The next console line about channel `ch` containing `text`.
    std::optional<size_t> WaitDesk(int ch, const std::string& text, size_t from,
                                   std::chrono::milliseconds timeout = 15s);
    // The console's "prompt end" of a prompt on `ch`.
    std::optional<size_t> WaitPromptEnd(int ch, const std::string& promptName, size_t from,
                                        std::chrono::milliseconds timeout = 15s);

    // --- What was heard: tones of the rig's prompts and of `extraHz`.
    std::vector<Heard> Analyse(const std::vector<float>& samples,
                               const std::vector<double>& extraHz = {}) const;
    // "root(402ms) n1(300ms) ..." for failure messages.
    static std::string Describe(const std::vector<Heard>& heard);
    static std::vector<std::string> Names(const std::vector<Heard>& heard);
    // Prints a note for every heard prompt with holes (late blocks); the
    // functional tests count them, the load test judges them.
    static void NoteHoles(const std::vector<Heard>& heard);

    // The logs of both programs, for a failed test.
    std::string Report() const;

  private:
    void StartWatch();

    std::string folder_;
    std::deque<Prompt> prompts_; // deque: references stay valid
    std::unique_ptr<ChildProcess> sim_;
    std::unique_ptr<ChildProcess> desk_;
    std::optional<sim::ControlClient> control_;
    LineLog events_;
    std::thread watcher_;
    std::atomic<bool> watching_{false};
    std::map<int, Clock::time_point> listenStart_;
    uint64_t deskFileSizeLimit_ = 0;
};

} // namespace e2e
