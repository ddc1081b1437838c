// SPDX-License-Identifier: Apache-2.0
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Forks a program with its two output streams on pipes, drains each pipe in a thread of its own
// into a line log, and later ends and collects the child. A positive pid_ means a child not yet
// collected; Running and Stop both go through Reap, which stores the status and resets pid_ to -1.
// The destructor stops the child before joining the readers, because they finish only when their
// pipes reach the end.
extern char** environ;

namespace e2e {

namespace {

// The test's environment with `extra` added or replaced, as NAME=VALUE texts.
std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& extra) {
    // Inherited entries whose name is in `extra` are skipped, so the replacement is not preceded
    // by an old value of the same name.
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (!extra.contains(name))
            out.push_back(entry);
    }
    for (const auto& [name, value] : extra)
        out.push_back(name + "=" + value);
    return out;
}

// The result points into the strings of `texts`, which must outlive it and stay unchanged. The
// closing null is how execve finds the end of the array.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& t : texts)
        out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// Reader thread: lines of `fd` into `log` until the end of the stream, not
// reading while `paused`; closes fd.
void ReadLines(int fd, LineLog& log, const std::atomic<bool>& paused) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        // The flag is tested between reads only, so a read already waiting when the pause begins
        // still delivers one more chunk.
        if (paused) {
            usleep(5000);
            continue;
        }
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buffer, static_cast<size_t>(n));
        // A chunk can end in the middle of a line: "ab\ncd" logs "ab" and keeps "cd" until its
        // newline or the end of the stream arrives.
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            log.Append(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
    }
    if (!pending.empty())
        log.Append(pending);
    log.Close();
    close(fd);
}

} // namespace

ChildProcess::ChildProcess(const Launch& launch) {
    // Everything that allocates is done before the fork, as the child may not use the heap safely
    // until it has called execve.
    std::vector<std::string> args = launch.argv;
    std::vector<std::string> envTexts = MergedEnvironment(launch.env);
    std::vector<char*> argv = Pointers(args);
    std::vector<char*> envp = Pointers(envTexts);
    const rlim_t fileSizeLimit = launch.fileSizeLimit;
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return;
    }
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls from here to exec.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would ever come; a changed
        // parent pid reveals that case.
        if (getppid() != parent)
            _exit(127);
        // The signal mask survives exec, so an inherited block on SIGTERM would make Stop wait out
        // its whole grace period.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        if (fileSizeLimit != 0) {
            signal(SIGXFSZ, SIG_IGN); // kept across exec
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve failed. _exit skips the exit handlers and stdio buffers copied
        // from the test process.
        _exit(127);
    }
    // While the parent held these write ends, the readers would never see the end of the stream.
    close(out[1]);
    close(err[1]);
    if (pid_ < 0) {
        close(out[0]);
        close(err[0]);
        output_.Close();
        errors_.Close();
        return;
    }
    fcntl(out[0], F_SETPIPE_SZ, 4096);
    outReader_ = std::thread(ReadLines, out[0], std::ref(output_), std::cref(outputPaused_));
    errReader_ = std::thread(ReadLines, err[0], std::ref(errors_), std::cref(errorsPaused_));
}

ChildProcess::~ChildProcess() {
    Stop();
    if (outReader_.joinable())
        outReader_.join();
    if (errReader_.joinable())
        errReader_.join();
}

bool ChildProcess::Reap(bool block) {
    if (pid_ <= 0)
        return true;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, block ? 0 : WNOHANG);
    // ECHILD means there is no such child left to wait for, so its status is unknown and recorded
    // as -1.
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
        status_ = r == pid_ ? status : -1;
        pid_ = -1;
        return true;
    }
    return false;
}

bool ChildProcess::Running() {
    return pid_ > 0 && !Reap(false);
}

// Once the child has been collected, further calls return the stored status without sending a
// signal, so a reused pid is not hit.
int ChildProcess::Stop(std::chrono::milliseconds grace) {
    outputPaused_ = false; // a child blocked on its output can end
    if (pid_ <= 0)
        return status_;
    kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + grace;
    while (!Reap(false)) {
        if (Clock::now() >= deadline) {
            // SIGKILL cannot be caught or ignored, which is why the wait after it may block.
            kill(pid_, SIGKILL);
            Reap(true);
            break;
        }
        usleep(10000);
    }
    return status_;
}

} // namespace e2e
