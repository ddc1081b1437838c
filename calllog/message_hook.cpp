// SPDX-License-Identifier: Apache-2.0
#include "message_hook.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "caller_text.h"

extern char** environ;

namespace ivr {

namespace {
constexpr auto kStopPoll = std::chrono::milliseconds(20);
constexpr std::size_t kReadChunk = 4096;
constexpr int kChunksPerPoll = 16; // a chatty run cannot hold the writer for long

// posix_spawn's attributes and file actions, released on every path.
class SpawnSetup {
  public:
    explicit SpawnSetup(int outputFd) {
        posix_spawnattr_init(&attr_);
        posix_spawn_file_actions_init(&actions_);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attr_, &none);
        posix_spawnattr_setsigdefault(&attr_, &all);
        posix_spawnattr_setpgroup(&attr_, 0);
        posix_spawnattr_setflags(&attr_,
                                 POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
        posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions_, outputFd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions_, outputFd, STDERR_FILENO);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    const posix_spawnattr_t* Attr() const { return &attr_; }
    const posix_spawn_file_actions_t* Actions() const { return &actions_; }

  private:
    posix_spawnattr_t attr_;
    posix_spawn_file_actions_t actions_;
};

} // namespace

MessageHook::MessageHook(std::string program, Limits limits, Log log)
    : program_(std::move(program)), limits_(limits), log_(std::move(log)) {}

MessageHook::~MessageHook() {
    Stop(std::chrono::milliseconds(0));
}

std::string MessageHook::What(const Run& run) const {
    return "New_Message_Command " + program_ + " for " + run.path;
}

void MessageHook::Start(const std::string& path, const std::vector<std::string>& args) {
    Run run;
    run.path = path;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        log_(What(run) + " did not start: " + std::strerror(errno));
        return;
    }
    std::vector<std::string> argv = {program_};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp;
    for (auto& a : argv)
        argp.push_back(a.data());
    argp.push_back(nullptr);
    int rc;
    {
        const SpawnSetup setup(pipeFds[1]);
        rc = posix_spawn(&run.pid, program_.c_str(), setup.Actions(), setup.Attr(), argp.data(), environ);
    }
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        log_(What(run) + " did not start: " + std::strerror(rc));
        return;
    }
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    run.output = pipeFds[0];
    run.deadline = Clock::now() + limits_.run;
    runs_.push_back(std::move(run));
}

void MessageHook::Say(Run& run, const std::string& line) {
    if (run.lines >= kOutputLines) {
        ++run.unlogged;
        return;
    }
    ++run.lines;
    log_(What(run) + ": " + VisibleText(line.substr(0, kLineBytes)));
}

// What the pipe holds now; `final` also takes an unended last line.
void MessageHook::Read(Run& run, bool final) {
    char buffer[kReadChunk];
    for (int chunk = 0; run.output >= 0 && chunk < kChunksPerPoll; ++chunk) {
        const ssize_t n = ::read(run.output, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0 || errno != EAGAIN) {
                ::close(run.output);
                run.output = -1;
            }
            break;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') {
                Say(run, run.partial);
                run.partial.clear();
            } else if (run.partial.size() < kLineBytes) {
                run.partial.push_back(buffer[i]);
            }
        }
    }
    if (final && !run.partial.empty()) {
        Say(run, run.partial);
        run.partial.clear();
    }
}

void MessageHook::Terminate(Run& run, const char* why) {
    if (run.killAt != Clock::time_point{})
        return;
    ::kill(-run.pid, SIGTERM);
    run.killAt = Clock::now() + limits_.grace;
    log_(What(run) + " " + why);
}

bool MessageHook::Advance(Run& run) {
    Read(run, false);
    if (!run.exited) {
        int status = 0;
        const pid_t done = waitpid(run.pid, &status, WNOHANG);
        if (done == run.pid || (done < 0 && errno == ECHILD)) {
            run.exited = true;
            if (done == run.pid && WIFEXITED(status) && WEXITSTATUS(status) != 0)
                log_(What(run) + " failed with exit status " + std::to_string(WEXITSTATUS(status)));
            else if (done == run.pid && WIFSIGNALED(status) && run.killAt == Clock::time_point{})
                log_(What(run) + " ended by signal " + std::to_string(WTERMSIG(status)));
        }
    }
    const auto now = Clock::now();
    if (!run.exited && now > run.deadline)
        Terminate(run, ("was stopped after " + std::to_string(limits_.run.count()) + " ms").c_str());
    const bool terminating = run.killAt != Clock::time_point{};
    if (terminating && now >= run.killAt)
        ::kill(-run.pid, SIGKILL); // what ignored SIGTERM; the group id stays ours while a member lives
    // A run that ended by itself is done; its group's other members are left
    // alone. A terminated one waits out its grace so the whole group gets the KILL.
    if (!run.exited || (terminating && now < run.killAt))
        return false;
    Read(run, true);
    if (run.unlogged > 0)
        log_(What(run) + ": " + std::to_string(run.unlogged) + " more lines not logged");
    if (run.output >= 0)
        ::close(run.output);
    return true;
}

void MessageHook::Poll() {
    for (auto it = runs_.begin(); it != runs_.end();)
        it = Advance(*it) ? runs_.erase(it) : it + 1;
}

void MessageHook::Stop(std::chrono::milliseconds wait) {
    const auto endBy = Clock::now() + wait;
    while (!runs_.empty()) {
        Poll();
        if (Clock::now() >= endBy)
            for (Run& run : runs_)
                if (!run.exited)
                    Terminate(run, "was stopped: the console stops");
        if (!runs_.empty())
            std::this_thread::sleep_for(kStopPoll);
    }
}

} // namespace ivr
