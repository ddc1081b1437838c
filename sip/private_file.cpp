// SPDX-License-Identifier: Apache-2.0
// private_file.cpp: secrets from files only their owner may read.
#include "private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sipcard {

namespace {
// Reads a secret into memory once the file holding it has passed its checks. read_private_file
// opens the file, checks it and reads the size fstat reported; after a successful open, each
// outcome runs down to the single close. read_password_file builds on it, strips one line end and
// insists that a single line is left.
constexpr size_t kMaxPassword = 256;

std::string mode_text(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}
} // namespace

std::optional<std::string> read_private_file(const std::string& path, size_t max_bytes, std::string& error) {
    // O_NOFOLLOW refuses a symlink as the last path component; O_NONBLOCK keeps open from waiting
    // on a FIFO without a writer, which the regular-file check then turns away.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat info {};
    std::optional<std::string> text;
    // Asks the descriptor, not the path, so the file checked is the file read even if the path is
    // replaced meanwhile.
    if (fstat(fd, &info) != 0) {
        error = path + ": " + std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        error = path + ": not a regular file";
    } else if ((info.st_mode & 077) != 0) {
        error = path + ": mode " + mode_text(info.st_mode) +
                " lets the group or others at it; only its owner may (chmod 600 " + path + ")";
    } else if (static_cast<size_t>(info.st_size) > max_bytes) {
        error = path + ": longer than " + std::to_string(max_bytes) + " bytes";
    } else {
        std::string buffer(static_cast<size_t>(info.st_size), '\0');
        size_t got = 0;
        while (got < buffer.size()) {
            // A read may be short, hence the loop; 0 means the file shrank since fstat, and the
            // size test below reports it.
            const ssize_t n = read(fd, buffer.data() + got, buffer.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        if (got == buffer.size())
            text = std::move(buffer);
        else
            error = path + ": could not be read whole";
    }
    close(fd);
    return text;
}

std::optional<std::string> read_password_file(const std::string& path, std::string& error) {
    // Two bytes over the limit leave room for "\r\n" after a password of 256 bytes.
    auto text = read_private_file(path, kMaxPassword + 2, error);
    if (!text)
        return std::nullopt;
    if (text->ends_with("\r\n"))
        text->resize(text->size() - 2);
    else if (text->ends_with('\n'))
        text->pop_back();
    if (text->empty()) {
        error = path + ": holds no password";
        return std::nullopt;
    }
    // The length 3 keeps the NUL in the set, where a plain literal would end before it.
    if (text->find_first_of(std::string("\r\n\0", 3)) != std::string::npos || text->size() > kMaxPassword) {
        error = path + ": give the password alone on one line (at most " + std::to_string(kMaxPassword) +
                " bytes)";
        return std::nullopt;
    }
    return text;
}

} // namespace sipcard
