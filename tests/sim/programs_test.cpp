// SPDX-License-Identifier: Apache-2.0
// Tests of the linecard-sim and linecard-phone programs themselves.
#include "sim_harness.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

// The two programs are started as real child processes and judged by their exit codes, their
// standard output and the files they leave. spawn_piped() starts a child with its output in a
// pipe; run_program() reads that pipe to the end and reaps the child, while SimProcess keeps a
// simulator running beside the test. A test waits for the simulator's "ready" line before it sends
// phone commands to the same device folder. Children get this process's environment, passed on
// through the variable declared here.
extern char** environ;

using namespace simtest;

namespace {

// A code of -1 means that the program did not start or did not exit by itself, for example because
// a signal ended it.
struct Result {
    int code = -1;
    std::string out;
};

// Starts args[0] with its standard output into a pipe; the pipe's read end
// and the child in pid, or -1 when the pipe or the start failed.
int spawn_piped(std::vector<std::string>& args, pid_t& pid) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in the order they were added: the pipe's write end becomes
    // descriptor 1, then the child's copy of the read end is closed.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    // The pointers lead into the strings of args, which must stay unchanged until the spawn
    // returns; the list must end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its own write end. While it stayed open, a reader would never see
    // the end of the output.
    close(pipe_fds[1]);
    if (rc != 0) {
        close(pipe_fds[0]);
        return -1;
    }
    return pipe_fds[0];
}

// Runs a program to its end; its exit code and standard output.
Result run_program(std::vector<std::string> args) {
    pid_t pid = -1;
    const int out = spawn_piped(args, pid);
    if (out < 0)
        return {};
    Result r;
    char buffer[4096];
    ssize_t n;
    // Output is drained before waitpid(): a child that fills the pipe blocks until someone reads,
    // and waiting first would then hang both sides.
    while ((n = read(out, buffer, sizeof buffer)) > 0)
        r.out.append(buffer, static_cast<size_t>(n));
    close(out);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.code = WEXITSTATUS(status);
    return r;
}

// linecard-sim running in the background until the test ends.
class SimProcess {
  public:
    explicit SimProcess(const std::vector<std::string>& extra) {
        std::vector<std::string> args = {SIM_PROGRAM};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_t pid = -1;
        out_ = spawn_piped(args, pid);
        EXPECT_GE(out_, 0) << "cannot start " << args[0];
        // Set only after a successful start, since pid means nothing otherwise; stop() relies on
        // -1 for "no child".
        if (out_ >= 0)
            pid_ = pid;
    }
    // The first line the simulator printed (waits up to 5 s).
    std::string first_line() {
        std::string line;
        pollfd p{out_, POLLIN, 0};
        char c;
        // Reading byte by byte leaves whatever follows the newline in the pipe. The time-out
        // applies to each byte, and a child that exits early ends the loop through the end of
        // file.
        while (poll(&p, 1, 5000) > 0 && read(out_, &c, 1) == 1 && c != '\n')
            line.push_back(c);
        return line;
    }
    // Sends SIGTERM; the exit code.
    int stop() {
        // kill() with -1 would signal every process this user may signal, so a missing or already
        // stopped child must return here.
        if (pid_ <= 0)
            return -1;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        // Makes a second call harmless: the destructor calls stop() again after a test has done
        // so.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~SimProcess() {
        // The child is gone before its pipe is closed, so it cannot write into a pipe without a
        // reader.
        stop();
        close(out_);
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
};

Result phone(const std::string& dir, std::vector<std::string> args) {
    // Program and folder option go in front, which leaves the command words last.
    args.insert(args.begin(), {PHONE_PROGRAM, "--device-dir", dir});
    return run_program(args);
}

TEST(Programs, SimulatorServesPhoneCommandsAndCleansUp) {
    const std::string dir = fresh_dir("sim-programs") + "/dev";
    SimProcess sim({"--device-dir", dir, "--card", "OOOOSSSS", "--country", "germany"});
    ASSERT_EQ(sim.first_line(), "ready");
    EXPECT_TRUE(std::filesystem::exists(dir + "/control"));
    EXPECT_EQ(std::filesystem::status(dir).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    const Result status = phone(dir, {"status"});
    EXPECT_EQ(status.code, 0);
    // Eight channel lines and the closing "ok" line make nine.
    EXPECT_EQ(std::count(status.out.begin(), status.out.end(), '\n'), 9);
    EXPECT_NE(status.out.find("5 fxs hook=on"), std::string::npos);

    EXPECT_EQ(phone(dir, {"lift", "5"}).out, "ok\n");
    const Result refused = phone(dir, {"lift", "1"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.out, "error channel 1 is not an FXS set\n");
    EXPECT_EQ(phone(dir, {"ring", "1", "555", "Ann Lee"}).code, 0);
    // Nobody answers channel 2, so the wait runs out after its last argument, 1 s.
    const Result wait_missing = phone(dir, {"wait", "answered", "2", "1"});
    EXPECT_EQ(wait_missing.code, 1) << "time-out";
    EXPECT_EQ(phone(dir, {"wait", "bogus"}).code, 1);

    // A relative file name is taken from the phone's folder.
    const auto here = std::filesystem::current_path();
    // The folder belongs to the whole process and is inherited by the phone started next. It is
    // put back below, and the checks between are EXPECTs so that a failure cannot skip that.
    std::filesystem::current_path(testing::TempDir());
    EXPECT_EQ(phone(dir, {"listen", "5", "programs_listen.wav"}).out, "ok\n");
    EXPECT_EQ(phone(dir, {"listen", "5", "off"}).out, "ok\n");
    std::filesystem::current_path(here);
    EXPECT_TRUE(std::filesystem::exists(testing::TempDir() + "/programs_listen.wav"));
    const Result unreadable = phone(dir, {"say", "5", "/nonexistent/file.wav"});
    EXPECT_EQ(unreadable.code, 1);
    // rfind() from position 0 tests only the beginning, leaving the reason after the name open.
    EXPECT_EQ(unreadable.out.rfind("error cannot read /nonexistent/file.wav", 0), 0u);

    // Zero shows that the simulator handled SIGTERM and left normally; death by the signal would
    // give -1.
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir + "/control"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/" + sim::kClass8));
    // Exit code 2 tells "no simulator" apart from a refused command, which gives 1.
    EXPECT_EQ(phone(dir, {"status"}).code, 2) << "unreachable";
}

TEST(Programs, WaitPrintsTheEventLine) {
    const std::string dir = fresh_dir("sim-wait");
    SimProcess sim({"--device-dir", dir, "--card", "SSSSSSSS"});
    ASSERT_EQ(sim.first_line(), "ready");
    // The waiting phone starts first; the lift comes from a second phone shortly after.
    std::thread lifter([&] {
        for (int i = 0; i < 50; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (phone(dir, {"lift", "3"}).code == 0)
                return;
        }
    });
    const Result waited = phone(dir, {"wait", "answered", "3", "20"});
    // Joined before any check, because destroying a thread that is still joinable terminates the
    // program.
    lifter.join();
    EXPECT_EQ(waited.code, 0);
    EXPECT_EQ(waited.out, "answered 3\n");
}

TEST(Programs, BadArgumentsAreRefused) {
    EXPECT_EQ(run_program({SIM_PROGRAM, "--card", "OOOO"}).code, 2);
    // The simulator refuses an unknown country, although the tone table itself falls back to a
    // default plan for one.
    EXPECT_EQ(run_program({SIM_PROGRAM, "--card", "OOOOSSSS", "--country", "ATLANTIS"}).code, 2);
    EXPECT_EQ(run_program({SIM_PROGRAM}).code, 2);
    const Result help = run_program({SIM_PROGRAM, "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("--card LETTERS"), std::string::npos);
    EXPECT_EQ(run_program({SIM_PROGRAM, "--version"}).out.rfind("linecard-sim ", 0), 0u);
    EXPECT_EQ(run_program({PHONE_PROGRAM, "--version"}).out.rfind("linecard-phone ", 0), 0u);
    EXPECT_EQ(run_program({PHONE_PROGRAM}).code, 1);
}

} // namespace
