// SPDX-License-Identifier: Apache-2.0
#include "replace_file.h"

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lc::ini {

// Writes the content under a unique name made by mkstemp and passes a failed owner change, write,
// sync, close or rename through one flag, so closing and removal each happen in one place.
bool ReplaceFile(const std::string& path, const std::string& content) {
    std::string tmp = path + ".XXXXXX";
    const int fd = mkstemp(tmp.data());
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = true;
    if (stat(path.c_str(), &st) == 0) {
        fchmod(fd, st.st_mode & 07777);
        // Root writing a service's file leaves it the service's.
        ok = geteuid() != 0 || fchown(fd, st.st_uid, st.st_gid) == 0;
    } else {
        fchmod(fd, 0640);
    }
    std::size_t done = 0;
    while (ok && done < content.size()) {
        // write may take fewer bytes than asked for, so each round goes on from done.
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    // close stands first so that the descriptor is released even when an earlier step failed.
    ok = (close(fd) == 0) && ok;
    ok = ok && std::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok)
        unlink(tmp.c_str());
    return ok;
}

} // namespace lc::ini
