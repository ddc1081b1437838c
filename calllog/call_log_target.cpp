// SPDX-License-Identifier: Apache-2.0
#include "call_log_target.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "call_log_pg.h"

namespace ivr {

namespace {

constexpr std::size_t kPasswordMax = 1024;

// Refuses a connection string libpq cannot read, or one with a password.
bool CheckedUrl(const std::string& url, std::string& error) {
    char* message = nullptr;
    // Only parses the text, without connecting. On failure it returns null and may set message,
    // which libpq allocates and PQfreemem must release.
    PQconninfoOption* options = PQconninfoParse(url.c_str(), &message);
    if (!options) {
        error = "Call_Log_Url is not a PostgreSQL URL or connection string" +
                (message ? ": " + std::string(message) : std::string());
        while (!error.empty() && error.back() == '\n')
            error.pop_back();
        PQfreemem(message);
        return false;
    }
    bool withPassword = false;
    // The array ends at a null keyword and lists options that were not given with a null value.
    // Both the user:password@host form and password= end up here, so one test covers them; an
    // empty password counts as none.
    for (const PQconninfoOption* o = options; o->keyword; ++o)
        withPassword |= std::strcmp(o->keyword, "password") == 0 && o->val && *o->val;
    PQconninfoFree(options);
    if (withPassword)
        error = "Call_Log_Url holds a password: it belongs in a file only the service reads (mode 0600, "
                "Call_Log_Password_File) or in the service's credential " +
                std::string(kPasswordCredential);
    return !withPassword;
}

// The first line of a file only its owner may read or write.
bool ReadPassword(const std::string& path, std::string& password, std::string& error) {
    // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link, and
    // O_CLOEXEC keeps the descriptor out of programs started later. fstat then examines the opened
    // file itself, not whatever the path names by then.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        // The text is built before close, which could change errno.
        error = "cannot read the call log's password file " + path + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // Any permission bit for group or others refuses the file: 0600 & 077 is 0, but 0640 & 077 is
    // 040.
    if (!S_ISREG(st.st_mode) || (st.st_mode & 077) != 0) {
        ::close(fd);
        error = "the call log's password file " + path + " must be a file only its owner reads (chmod 600)";
        return false;
    }
    char text[kPasswordMax + 1];
    const ssize_t n = ::read(fd, text, kPasswordMax);
    ::close(fd);
    if (n < 0) {
        error = "cannot read the call log's password file " + path + ": " + std::strerror(errno);
        return false;
    }
    password.assign(text, static_cast<std::size_t>(n));
    // Drops the line end an editor adds, and all that follows it; blanks are kept. An empty file
    // gives an empty password, which leaves the choice to libpq.
    password = password.substr(0, password.find_first_of("\r\n"));
    return true;
}

// The PostgreSQL target, with the password read; nullopt with `error` set.
std::optional<PgTarget> PgTargetOf(const CallLogTarget& t, std::string& error) {
    if (!CheckedUrl(t.url, error))
        return std::nullopt;
    PgTarget pg{t.url, {}, t.server, t.messagesFolder};
    std::string file = t.passwordFile;
    // A configured password file wins. Otherwise the directory systemd passes to a service with
    // credentials is tried, and a credential that is not there is no error, unlike a configured
    // file that cannot be read.
    if (const char* credentials = std::getenv("CREDENTIALS_DIRECTORY"); file.empty() && credentials) {
        const std::string candidate = std::string(credentials) + "/" + kPasswordCredential;
        if (::access(candidate.c_str(), F_OK) == 0)
            file = candidate;
    }
    if (!file.empty() && !ReadPassword(file, pg.password, error))
        return std::nullopt;
    return pg;
}

} // namespace

std::string CallLogName(const CallLogTarget& target) {
    return target.url.empty() ? target.databasePath : target.url;
}

// For PostgreSQL this goes through the same steps as opening, reading the password file too, but
// does not connect. A database path is accepted without being looked at.
bool CheckCallLogTarget(const CallLogTarget& target, std::string& error) {
    return target.url.empty() || PgTargetOf(target, error);
}

std::unique_ptr<CallLogStore> OpenCallLog(const CallLogTarget& target, CallLogOpen& result) {
    if (target.url.empty())
        return CallLogDb::Open(target.databasePath, target.messagesFolder, result);
    // The password is read anew at each opening, so a changed file counts from the next one. A
    // failure here sets only the error in result.
    const auto pg = PgTargetOf(target, result.error);
    if (!pg)
        return nullptr;
    return CallLogPg::Open(*pg, result);
}

std::unique_ptr<CallLogStore> OpenCallLogReadOnly(const CallLogTarget& target, std::string& error) {
    if (target.url.empty())
        return CallLogDb::OpenReadOnly(target.databasePath, target.messagesFolder, error);
    const auto pg = PgTargetOf(target, error);
    if (!pg)
        return nullptr;
    return CallLogPg::OpenReadOnly(*pg, error);
}

} // namespace ivr
