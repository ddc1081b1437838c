// SPDX-License-Identifier: Apache-2.0
#include "instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "linecard.h"

namespace lc::platform {

InstanceLock::~InstanceLock() {
    release();
}

uint32_t InstanceLock::acquire(const std::string& path) {
    if (fd_ >= 0)
        return LC_ERR_BUSY;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return LC_ERR_INSTANCE;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? LC_ERR_BUSY : LC_ERR_INSTANCE;
    }
    fd_ = fd;
    return LC_OK;
}

void InstanceLock::release() {
    if (fd_ < 0)
        return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

} // namespace lc::platform
