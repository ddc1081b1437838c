// SPDX-License-Identifier: Apache-2.0
// Which call log a console writes and `ivrdesk --calls` reads: the SQLite
// file of the program folder (the default, nothing to set up), or a
// PostgreSQL database that several servers share, named by a URL
// ("postgresql://user@host/db") or a libpq connection string.
//
// The database's password is never part of the URL (it would be in the
// settings file and in log lines): it comes from a file only its owner may
// read (mode 0600 or stricter), from the service's credential
// "call-log-password" ($CREDENTIALS_DIRECTORY), or from libpq's own
// ~/.pgpass. A URL that holds a password is refused.
//
// Threads: any; opening may wait for the network.
#pragma once

#include <memory>
#include <string>

#include "call_log_db.h"
#include "server_id.h"

namespace ivr {

// The service credential that holds the database's password.
inline constexpr const char* kPasswordCredential = "call-log-password";

struct CallLogTarget {
    std::string databasePath;   // the SQLite file, "<program folder>calls.db"
    std::string messagesFolder; // REC_MSG_SAVE_PATH, "" or ending in '/'
    std::string url;            // empty for the SQLite file
    std::string passwordFile;   // empty: the service credential when there
    std::string server;         // this server's id (ServerId, server_id.h)
};

// The log as its lines name it: the file's path, or the database's URL
// (which holds no password).
std::string CallLogName(const CallLogTarget& target);

// Whether a shared log's settings would be taken, without connecting: the
// URL is one libpq reads and holds no password, the password file is one
// only its owner reads. True for the SQLite file; false with `error` set.
bool CheckCallLogTarget(const CallLogTarget& target, std::string& error);

// Opens the log for writing (CallLogDb::Open, CallLogPg::Open).
std::unique_ptr<CallLogStore> OpenCallLog(const CallLogTarget& target, CallLogOpen& result);
// Opens the log for printing.
std::unique_ptr<CallLogStore> OpenCallLogReadOnly(const CallLogTarget& target, std::string& error);

} // namespace ivr
