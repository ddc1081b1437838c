// SPDX-License-Identifier: Apache-2.0
// CallLogStore: what the console and `--calls` need of a call log, whatever
// keeps it. The embedded SQLite file (call_log_db.h) is one; a database
// server shared by several consoles can be another behind the same calls.
//
// Paths: message paths are given and returned as the console uses them
// (absolute, or as REC_MSG_SAVE_PATH names them); a store may keep them in
// another form (the SQLite file keeps them relative to the messages folder).
//
// Threads: one store is used by one thread at a time. Every call may wait for
// the store (a lock held by another program, the disk), so none of them is
// made on a thread that must not wait.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "call_record.h"

namespace ivr {

// What became of a call's (last) voice-mail message.
enum class MessageState {
    None,    // the call left no message
    New,     // neither played nor deleted yet
    Heard,   // played or deleted by the operator
    Missing, // its file is gone (found so on start, or removed by the heard-message retention)
};

struct StoredCall {
    int64_t id = 0;
    CallRecord record;
    MessageState message = MessageState::None;
    std::string server = {}; // the server that took the call (a shared store); empty otherwise
};

struct CallQuery {
    int64_t sinceUtcMs = 0; // calls that rang or were answered at or after this time
    int line = 0;           // 1-based; 0 for every line
    int limit = 0;          // the newest `limit` calls; 0 for all
    bool newestFirst = false;
    std::string server = {}; // the calls of this server only (a shared store); empty for all
};

// A failure to write that may pass (another program holds the write lock)
// is Busy; the caller keeps the row and tries again later.
enum class StoreResult { Ok, Busy, Failed };

class CallLogStore {
  public:
    // Each matching call in turn, oldest first unless the query says newest
    // first; `each` returns false to stop. Rows are not held in memory.
    using EachCall = std::function<bool(const StoredCall& call)>;

    virtual ~CallLogStore() = default;

    // True for a store several servers write (each row names its server).
    virtual bool Shared() const { return false; }

    // One call and its messages (marked new); its row id in `id`. On
    // failure nothing is written and `error` says why.
    virtual StoreResult Insert(const CallRecord& record, int64_t& id, std::string& error) = 0;
    virtual bool ForEach(const CallQuery& query, const EachCall& each, std::string& error) = 0;
    // Messages left, neither played nor deleted since, whose file is there;
    // -1 on failure.
    virtual int NewMessages() = 0;
    // The message at `path` was played to the operator or deleted: no longer new.
    virtual StoreResult MarkMessageSeen(const std::string& path, std::string& error) = 0;
    // The message files the log knows of and that were not found missing.
    virtual std::optional<std::vector<std::string>> KeptMessages(std::string& error) = 0;
    // The file of the message at `path` is gone: kept as a row, no longer new.
    virtual bool MarkMessageMissing(const std::string& path, std::string& error) = 0;
    // Deletes the calls that ended before `utcMs`, except those whose message
    // file is still kept (a message goes only when the operator says so).
    virtual bool PurgeBefore(int64_t utcMs, std::string& error) = 0;
    // The heard messages of calls that ended before `utcMs`.
    virtual std::optional<std::vector<std::string>> HeardBefore(int64_t utcMs, std::string& error) = 0;

    // The calls of ForEach as a list (small queries: the recent calls).
    std::optional<std::vector<StoredCall>> Query(const CallQuery& query, std::string& error) {
        std::vector<StoredCall> calls;
        if (!ForEach(
                query, [&](const StoredCall& c) { return calls.push_back(c), true; }, error))
            return std::nullopt;
        return calls;
    }
};

} // namespace ivr
