// One console per user and program folder: an exclusive flock on a lock file
// in $XDG_RUNTIME_DIR (else /tmp) named from the user and the folder. The
// lock goes with the process, so a crashed console leaves none behind.
#pragma once

#include <string>

namespace ivr {

class ConsoleLock {
  public:
    explicit ConsoleLock(const std::string& programFolder);
    ~ConsoleLock();
    ConsoleLock(const ConsoleLock&) = delete;
    ConsoleLock& operator=(const ConsoleLock&) = delete;

    // False when another copy holds the lock (or it cannot be made).
    bool Acquired() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
    int fd_ = -1;
};

} // namespace ivr
