// SPDX-License-Identifier: Apache-2.0
#include "console_lock.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ivr {

ConsoleLock::ConsoleLock(const std::string& programFolder) {
    fd_ = open(programFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        refusal_ = std::strerror(errno);
        return;
    }
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        refusal_ = errno == EWOULDBLOCK ? "another console runs on it" : std::strerror(errno);
        close(fd_);
        fd_ = -1;
    }
}

ConsoleLock::~ConsoleLock() {
    if (fd_ >= 0)
        close(fd_);
}

} // namespace ivr
