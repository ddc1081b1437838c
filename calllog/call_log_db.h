// The call log: an SQLite database ("calls.db" in the program folder, WAL
// mode) with one row per call and one row per voice-mail message.
//
// Threads: one CallLogDb is used by one thread at a time (the console's call
// log writer, or the `--calls` printer). Other processes may read and write
// the same file at once: SQLite's own locking serialises them, and a busy
// database is waited for at most kBusyTimeoutMs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "call_record.h"

struct sqlite3;

namespace ivr {

inline constexpr int kCallLogSchema = 1; // PRAGMA user_version of the current layout
inline constexpr int kBusyTimeoutMs = 2000;

struct StoredCall {
    int64_t id = 0;
    CallRecord record;
};

struct CallQuery {
    int64_t sinceUtcMs = 0; // calls that rang or were answered at or after this time
    int line = 0;           // 1-based; 0 for every line
    int limit = 0;          // newest first when set; 0 for all, oldest first
};

class CallLogDb {
  public:
    // Opens the log at `path` for writing, creating it or migrating it to the
    // current layout. A file that is not SQLite, or a log of a newer layout,
    // is renamed aside ("<path>.unreadable-<UTC time>") and a new log started;
    // `notice` then says so. nullptr with `error` set when no log can be used.
    static std::unique_ptr<CallLogDb> Open(const std::string& path, std::string& error, std::string& notice);
    // Opens an existing log read-only (printing while a console runs).
    static std::unique_ptr<CallLogDb> OpenReadOnly(const std::string& path, std::string& error);
    ~CallLogDb();
    CallLogDb(const CallLogDb&) = delete;
    CallLogDb& operator=(const CallLogDb&) = delete;

    // One call and its messages (marked new); its row id in `id`; false with
    // `error` set, and nothing written.
    bool Insert(const CallRecord& record, int64_t& id, std::string& error);
    std::optional<std::vector<StoredCall>> Query(const CallQuery& query, std::string& error);
    // Messages left and neither played nor deleted since; -1 on failure.
    int NewMessages();
    // The message at `path` was played to the operator or deleted: no longer new.
    bool MarkMessageSeen(const std::string& path, std::string& error);
    // Deletes the calls (and their messages' rows) that ended before `utcMs`.
    bool PurgeBefore(int64_t utcMs, std::string& error);

  private:
    explicit CallLogDb(sqlite3* db) : db_(db) {}
    bool Exec(const char* sql, std::string& error);
    sqlite3* db_;
};

} // namespace ivr
