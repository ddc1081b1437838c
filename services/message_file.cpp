// SPDX-License-Identifier: Apache-2.0
#include "message_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ivr {

MessageFile CreateMessageFile(const std::string& folder, const std::string& number, const std::string& time) {
    for (int n = 1; n <= kMessageNameTries; ++n) {
        const std::string suffix = n == 1 ? std::string() : "_" + std::to_string(n);
        std::string path = folder + number + suffix + time + ".wav";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kMessageMode);
        if (fd >= 0) {
            ::close(fd);
            return {std::move(path), 0};
        }
        if (errno != EEXIST)
            return {{}, errno};
    }
    return {{}, EEXIST};
}

} // namespace ivr
