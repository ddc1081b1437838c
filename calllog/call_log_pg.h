// SPDX-License-Identifier: Apache-2.0
// The call log in a PostgreSQL database that several servers share (libpq).
// Each row names the server that took the call; message paths inside the
// messages folder are kept relative to it, as in the SQLite log, so servers
// that mount the shared folder in different places find the same message.
//
// Layout: a one-row table call_log_layout holds the version, numbered as the
// SQLite log's user_version up to 2, then by steps of the shared log's own
// (3: each row's log key, one row per key and server); a database without the
// tables gets them on first use, an older layout its steps, under an advisory
// lock so two servers starting at once do it once.
// A database of a newer layout, or holding other tables named "calls", is
// refused and left as it is (it is shared: nothing is renamed aside).
//
// Every value goes to the server as a binary parameter and comes back as a
// binary result: no caller's byte is ever part of an SQL text, and any byte
// of a caller's number or name survives.
//
// A lost connection makes a call fail with StoreResult::Busy; the next call
// connects again (libpq's reset), so a writer that keeps its rows and tries
// again writes them once the database is back. A row tried again whose first
// commit went through is found by its log key (CallRecord::logKey) and not
// written twice.
//
// Threads: one CallLogPg is used by one thread at a time; every call may wait
// for the network (connect_timeout bounds a connection attempt).
#pragma once

#include <memory>
#include <string>

#include "call_log_db.h"

struct pg_conn;

namespace ivr {

// Seconds a connection attempt waits for the server unless the URL says otherwise.
inline constexpr int kPgConnectTimeoutS = 5;

struct PgTarget {
    std::string conninfo;       // postgresql:// URL or libpq key=value string, without a password
    std::string password;       // from a protected file; empty to leave it to libpq (~/.pgpass)
    std::string server;         // this server's id, written with each row
    std::string messagesFolder; // REC_MSG_SAVE_PATH, "" or ending in '/'
};

class CallLogPg : public CallLogStore {
  public:
    // Connects, creating or migrating the layout. `result.busy` when the
    // database cannot be reached (it may come back).
    static std::unique_ptr<CallLogPg> Open(const PgTarget& target, CallLogOpen& result);
    // Connects read-only (printing); the layout must be there already.
    static std::unique_ptr<CallLogPg> OpenReadOnly(const PgTarget& target, std::string& error);
    ~CallLogPg() override;
    CallLogPg(const CallLogPg&) = delete;
    CallLogPg& operator=(const CallLogPg&) = delete;

    bool Shared() const override { return true; }
    StoreResult Insert(const CallRecord& record, int64_t& id, std::string& error) override;
    bool ForEach(const CallQuery& query, const EachCall& each, std::string& error) override;
    int NewMessages() override;
    StoreResult MarkMessageSeen(const std::string& path, std::string& error) override;
    std::optional<std::vector<std::string>> KeptMessages(std::string& error) override;
    bool MarkMessageMissing(const std::string& path, std::string& error) override;
    bool PurgeBefore(int64_t utcMs, std::string& error) override;
    std::optional<std::vector<std::string>> HeardBefore(int64_t utcMs, std::string& error) override;

  private:
    class Params;
    CallLogPg(pg_conn* conn, PgTarget target) : conn_(conn), target_(std::move(target)) {}
    static pg_conn* Connect(const PgTarget& target, std::string& error);
    bool Reachable(std::string& error);
    StoreResult Run(const char* sql, const Params& params, std::string& error);
    StoreResult EnsureLayout(std::string& error);
    std::optional<std::vector<std::string>> Paths(const char* sql, const Params& params, std::string& error);

    pg_conn* conn_;
    const PgTarget target_;
};

} // namespace ivr
