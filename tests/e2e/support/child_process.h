// SPDX-License-Identifier: Apache-2.0
// ChildProcess: one program started by an end-to-end test (linecard-sim,
// ivrdesk), ended on every exit path of the test.
//
// Standard output and standard error are read line by line by two reader
// threads into two LineLogs. Standard output is a pipe of one page, so a
// test that pauses its reader (PauseOutput) soon finds the child's writes
// blocked, as with a terminal nobody reads. The child gets SIGKILL when the test process
// dies (PR_SET_PDEATHSIG), so a crashed test leaves no program running.
//
// Threads: the test thread owns the object; the reader threads only append to
// the LineLogs, which have their own locks.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "line_log.h"

namespace e2e {

class ChildProcess {
  public:
    struct Launch {
        std::vector<std::string> argv;          // argv[0] is the program path
        std::map<std::string, std::string> env; // added to (or replacing in) the test's environment
        // RLIMIT_FSIZE for the program (a full disk without a small file
        // system); 0: none. SIGXFSZ is then ignored, so a write past the
        // limit fails with EFBIG instead of ending the program.
        uint64_t fileSizeLimit = 0;
    };
    // Starts the program; Running() tells whether it still runs.
    explicit ChildProcess(const Launch& launch);
    // Stop(), then joins the readers.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    bool Running();
    LineLog& Output() { return output_; }
    LineLog& Errors() { return errors_; }
    // While paused, standard output is not read. Stop resumes it.
    void PauseOutput(bool paused) { outputPaused_ = paused; }

    // SIGTERM, then SIGKILL when it has not ended within `grace`. Returns the
    // wait status (as waitpid gives it), or -1 when it was not running.
    int Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(5000));

  private:
    bool Reap(bool block);

    pid_t pid_ = -1;
    int status_ = -1;
    LineLog output_;
    LineLog errors_;
    std::atomic<bool> outputPaused_{false};
    const std::atomic<bool> errorsPaused_{false}; // never paused
    std::thread outReader_;
    std::thread errReader_;
};

} // namespace e2e
