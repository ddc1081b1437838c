#include "console_lock.h"

#include <cstdlib>
#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ivr {

ConsoleLock::ConsoleLock(const std::string& programFolder) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string dir = runtime && *runtime ? runtime : "/tmp";
    path_ = dir + "/ivrdesk-" + std::to_string(getuid()) + "-" +
            std::to_string(std::hash<std::string>{}(programFolder)) + ".lock";
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

ConsoleLock::~ConsoleLock() {
    if (fd_ >= 0)
        close(fd_);
}

} // namespace ivr
