// SPDX-License-Identifier: Apache-2.0
// MessageHook: runs New_Message_Command for each new message and keeps it in
// bounds.
//
// Each run gets its arguments as they are (no shell), standard input from
// /dev/null, an empty signal mask and every signal at its default action
// (the console blocks the stop signals in all its threads), and a process
// group of its own. Its standard output and error go to one pipe that is
// read into the log, at most kOutputLines lines of at most kLineBytes per
// run; the rest is counted. A run past its time limit gets SIGTERM on its
// whole group, and SIGKILL on the group after the grace period, so children
// that ignore SIGTERM or outlive their parent go too.
//
// Threads: one thread (the call log writer) calls every method.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ivr {

class MessageHook {
  public:
    static constexpr int kOutputLines = 20;
    static constexpr std::size_t kLineBytes = 200;

    using Clock = std::chrono::steady_clock;
    using Log = std::function<void(const std::string& line)>;
    struct Limits {
        std::chrono::milliseconds run{std::chrono::seconds(30)};  // then SIGTERM to the group
        std::chrono::milliseconds grace{std::chrono::seconds(2)}; // then SIGKILL to the group
    };

    MessageHook(std::string program, Limits limits, Log log);
    // Stop(0): whatever still runs is ended.
    ~MessageHook();
    MessageHook(const MessageHook&) = delete;
    MessageHook& operator=(const MessageHook&) = delete;

    // Starts the program with `args` (after its own name) for the message at
    // `path`; a failure to start is logged.
    void Start(const std::string& path, const std::vector<std::string>& args);
    // Reads the runs' output, reaps the ended ones and ends the late ones.
    void Poll();
    bool Idle() const { return runs_.empty(); }
    // Lets the runs go on for at most `wait`, then ends them (SIGTERM, the
    // grace, SIGKILL); returns when none is left.
    void Stop(std::chrono::milliseconds wait);

  private:
    struct Run {
        pid_t pid = 0;    // also its process group
        int output = -1;  // read end of its stdout and stderr
        std::string path; // the message, for the log
        Clock::time_point deadline;
        Clock::time_point killAt{}; // set once SIGTERM went to the group
        bool exited = false;
        int lines = 0;         // logged
        uint64_t unlogged = 0; // lines past the limit
        std::string partial;   // the start of a line not yet ended
    };
    void Read(Run& run, bool final);
    void Say(Run& run, const std::string& line);
    void Terminate(Run& run, const char* why);
    // True once the run is over and its entry may go.
    bool Advance(Run& run);
    std::string What(const Run& run) const;

    const std::string program_;
    const Limits limits_;
    const Log log_;
    std::vector<Run> runs_;
};

} // namespace ivr
