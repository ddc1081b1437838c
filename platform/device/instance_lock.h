// SPDX-License-Identifier: Apache-2.0
// Single-instance lock: an exclusive flock on a file. The kernel drops it when
// the holder dies, so a crashed engine leaves no stale lock.
#pragma once

#include <cstdint>
#include <string>

namespace lc::platform {

class InstanceLock {
  public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // 0 when taken, LC_ERR_INSTANCE when the file cannot be created,
    // LC_ERR_BUSY when another process (or another open descriptor) holds it.
    uint32_t acquire(const std::string& path);
    void release();
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

} // namespace lc::platform
