// SPDX-License-Identifier: Apache-2.0
// The call log in an SQLite database ("calls.db" in the program folder, WAL
// mode) with one row per call and one row per voice-mail message.
//
// Message paths inside the messages folder are kept relative to it, so a log
// restored beside its messages in another place still finds them; paths
// elsewhere are kept as given.
//
// Threads: one CallLogDb is used by one thread at a time (the console's call
// log writer, or the `--calls` printer). Other processes may read and write
// the same file at once: SQLite's own locking serialises them, and a busy
// database is waited for at most kBusyTimeoutMs before a call gives up with
// StoreResult::Busy.
#pragma once

#include <memory>
#include <string>

#include "call_log_store.h"

struct sqlite3;

namespace ivr {

// PRAGMA user_version of the current layout. 1: absolute message paths, no
// record of missing files; 2: paths relative to the messages folder, a
// "missing" mark per message.
inline constexpr int kCallLogSchema = 2;
inline constexpr int kBusyTimeoutMs = 2000;

struct CallLogOpen {
    std::string error;  // why no log can be used (with the returned nullptr)
    std::string notice; // a log that was kept aside and replaced, or brought up to date
    bool busy = false;  // the failure may pass: another program holds the file's lock
};

class CallLogDb : public CallLogStore {
  public:
    // Opens the log at `path` for writing, creating it or migrating it to the
    // current layout, after PRAGMA quick_check. A file that is not SQLite, is
    // damaged, or is a log of a newer layout is renamed aside
    // ("<path>.unreadable-<UTC time>") and a new log started; `notice` then
    // says so. `messagesFolder` is REC_MSG_SAVE_PATH ("" or ending in '/').
    static std::unique_ptr<CallLogDb> Open(const std::string& path, const std::string& messagesFolder,
                                           CallLogOpen& result);
    // Opens an existing log read-only (printing while a console runs); any
    // layout up to the current one. `error` names the cause (a missing file,
    // permissions, a damaged or foreign file).
    static std::unique_ptr<CallLogDb> OpenReadOnly(const std::string& path, const std::string& messagesFolder,
                                                   std::string& error);
    // PRAGMA integrity_check (`full`) or quick_check of the log at `path`,
    // read-only; empty when it passes, else what failed.
    static std::string Check(const std::string& path, bool full);
    ~CallLogDb() override;
    CallLogDb(const CallLogDb&) = delete;
    CallLogDb& operator=(const CallLogDb&) = delete;

    StoreResult Insert(const CallRecord& record, int64_t& id, std::string& error) override;
    bool ForEach(const CallQuery& query, const EachCall& each, std::string& error) override;
    int NewMessages() override;
    StoreResult MarkMessageSeen(const std::string& path, std::string& error) override;
    std::optional<std::vector<std::string>> KeptMessages(std::string& error) override;
    bool MarkMessageMissing(const std::string& path, std::string& error) override;
    bool PurgeBefore(int64_t utcMs, std::string& error) override;
    std::optional<std::vector<std::string>> HeardBefore(int64_t utcMs, std::string& error) override;

  private:
    CallLogDb(sqlite3* db, std::string messagesFolder, int schema)
        : db_(db), folder_(std::move(messagesFolder)), schema_(schema) {}
    bool Exec(const char* sql, std::string& error);
    StoreResult Failure(std::string& error);
    bool Migrate(std::string& error);
    // The form of a message path in the database, and back.
    std::string Stored(const std::string& path) const;
    std::string Resolved(const std::string& stored) const;
    bool RunOnPath(const char* sql, const std::string& path, std::string& error);
    std::optional<std::vector<std::string>> Paths(const char* sql, int64_t bound, std::string& error);

    sqlite3* db_;
    const std::string folder_;
    int schema_;
};

} // namespace ivr
