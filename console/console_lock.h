// SPDX-License-Identifier: Apache-2.0
// One console per program folder, whoever runs it: an exclusive flock on the
// folder itself, so the service's user and an administrator running a copy
// as root on the service's folder meet the same lock. The lock goes with the
// process, so a crashed console leaves none behind, and it creates no file.
#pragma once

#include <string>

namespace ivr {

class ConsoleLock {
  public:
    explicit ConsoleLock(const std::string& programFolder);
    ~ConsoleLock();
    ConsoleLock(const ConsoleLock&) = delete;
    ConsoleLock& operator=(const ConsoleLock&) = delete;

    // False when another copy holds the lock, or the folder cannot be opened.
    bool Acquired() const { return fd_ >= 0; }
    // Why the lock was not taken: another copy runs, or the errno text.
    const std::string& Refusal() const { return refusal_; }

  private:
    std::string refusal_;
    int fd_ = -1;
};

} // namespace ivr
