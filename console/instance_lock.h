// One console per user and program folder: an exclusive flock on a lock file
// in $XDG_RUNTIME_DIR (else /tmp) named from the user and the folder. The
// lock goes with the process, so a crashed console leaves none behind.
#pragma once

#include <string>

namespace ivr {

class InstanceLock {
  public:
    explicit InstanceLock(const std::string& programFolder);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // False when another copy holds the lock (or it cannot be made).
    bool Acquired() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
    int fd_ = -1;
};

} // namespace ivr
