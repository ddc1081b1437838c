// SPDX-License-Identifier: Apache-2.0
#include "call_log_pg.h"

#include <endian.h>
#include <libpq-fe.h>

#include <cstring>

#include "stored_fields.h"

namespace ivr {

// Keeps the call log in a PostgreSQL database shared by several servers, talking to it through
// libpq with binary parameters and results. Both ways of opening connect first and then check the
// layout number; opening for writing also creates the tables or brings them up one step. Later
// calls share that one connection: statements sent through Run first reconnect if the connection
// is known to be lost, while steps inside a transaction go through Exec or PQexec, which never
// reconnect. Failures are sorted by the connection's state afterwards: still up means Failed, lost
// means Busy. Message paths are converted to their stored form on the way in and resolved against
// the messages folder on the way out.
static_assert(kCallLogSchema == 2, "a new call log layout needs its step in the PostgreSQL log too");

namespace {

// The layout of the SQLite log (kCallLogSchema) and, from 3 on, steps of the
// shared log's own: 3 gives each row its log key (CallRecord::logKey).
constexpr int64_t kPgLayout = 3;
// ForEach runs on layout 2 as well, so its query must not name log_key, a column that exists only
// from layout 3.
constexpr int64_t kOldestReadLayout = 2; // what --calls still reads before a console migrates it

// Type oids of the parameters (pg_type).
constexpr Oid kBytea = 17;
constexpr Oid kInt8 = 20;
constexpr Oid kText = 25;
constexpr int kBinary = 1;

// The version inserted at the end has to change together with kPgLayout, or a freshly created log
// would be taken for an older one. The BYTEA columns accept any byte sequence, whereas TEXT must
// be valid in the database's encoding. Deleting a call also deletes its message rows through the
// cascade.
constexpr const char* kCreate = "CREATE TABLE calls("
                                " id BIGSERIAL PRIMARY KEY,"
                                " server TEXT NOT NULL,"
                                " line INTEGER NOT NULL,"
                                " caller_number BYTEA NOT NULL,"
                                " caller_name BYTEA NOT NULL,"
                                " ring_utc_ms BIGINT NOT NULL,"
                                " answer_utc_ms BIGINT NOT NULL,"
                                " end_utc_ms BIGINT NOT NULL,"
                                " duration_ms BIGINT NOT NULL,"
                                " menu_path BYTEA NOT NULL,"
                                " services BYTEA NOT NULL,"
                                " voice_mail_file BYTEA NOT NULL,"
                                " quiz_score BYTEA NOT NULL,"
                                " extension BYTEA NOT NULL,"
                                " bridged_ms BIGINT NOT NULL,"
                                " ending BYTEA NOT NULL,"
                                " log_key TEXT);"
                                "CREATE UNIQUE INDEX calls_by_key ON calls(server, log_key);"
                                "CREATE INDEX calls_by_end ON calls(end_utc_ms);"
                                "CREATE INDEX calls_by_server ON calls(server, id);"
                                "CREATE TABLE messages("
                                " path BYTEA PRIMARY KEY,"
                                " call_id BIGINT NOT NULL REFERENCES calls(id) ON DELETE CASCADE,"
                                " is_new BOOLEAN NOT NULL,"
                                " missing BOOLEAN NOT NULL DEFAULT false);"
                                "CREATE INDEX messages_by_call ON messages(call_id);"
                                "CREATE TABLE call_log_layout(version INTEGER NOT NULL);"
                                "INSERT INTO call_log_layout VALUES(3);";

// From layout 2: rows written before have no key (NULL, never a conflict).
constexpr const char* kStep3 = "ALTER TABLE calls ADD COLUMN log_key TEXT;"
                               "CREATE UNIQUE INDEX calls_by_key ON calls(server, log_key);"
                               "UPDATE call_log_layout SET version = 3;";

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// libpq's message as one log line: its line breaks and indents become blanks.
std::string ConnectionError(PGconn* conn) {
    // Leading blanks are dropped and a run of blanks shrinks to one, so "FATAL:  no\n\tentry\n"
    // becomes "FATAL: no entry"; the one blank left at the end is removed after the loop.
    std::string text;
    for (const char* p = PQerrorMessage(conn); *p; ++p) {
        const bool blank = *p == '\n' || *p == '\t' || *p == ' ';
        if (!blank || (!text.empty() && text.back() != ' '))
            text += blank ? ' ' : *p;
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    // libpq's message can be empty, for instance when the statement itself succeeded but returned
    // an unexpected number of rows, so callers get a fixed text instead of nothing.
    return text.empty() ? "the database connection failed" : text;
}

// The columns of a binary result.
int64_t Int(const PGresult* r, int row, int col) {
    // Only an 8-byte value is read; a NULL or a narrower integer has another length and yields 0.
    // That is why the queries cast INTEGER columns and expressions to int8. The bytes arrive most
    // significant first: 00 00 00 00 00 00 01 02 gives 258.
    uint64_t be = 0;
    if (PQgetlength(r, row, col) == sizeof be)
        std::memcpy(&be, PQgetvalue(r, row, col), sizeof be);
    return static_cast<int64_t>(be64toh(be));
}

std::string Bytes(const PGresult* r, int row, int col) {
    // The length is passed explicitly, so zero bytes inside a value survive. A NULL has length 0
    // and becomes an empty string.
    return {PQgetvalue(r, row, col), static_cast<std::size_t>(PQgetlength(r, row, col))};
}

bool Flag(const PGresult* r, int row, int col) {
    // A binary boolean is a single byte, 0 or 1. NULL has length 0 and so counts as false.
    return PQgetlength(r, row, col) == 1 && PQgetvalue(r, row, col)[0] != 0;
}

bool Succeeded(const PGresult* r) {
    // A null result, which libpq returns when it runs out of memory or cannot send the statement,
    // counts as a failure. Success covers statements without rows and queries, even a query that
    // found nothing.
    const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

} // namespace

// Binary parameters of one statement.
class CallLogPg::Params {
  public:
    Params& Int(int64_t v) {
        // PostgreSQL's binary integers are big-endian, so the value is swapped on a little-endian
        // host: 3 is sent as seven zero bytes followed by 03.
        const uint64_t be = htobe64(static_cast<uint64_t>(v));
        return Add(std::string(reinterpret_cast<const char*>(&be), sizeof be), kInt8);
    }
    Params& Bytes(std::string v) { return Add(std::move(v), kBytea); }
    Params& Text(std::string v) { return Add(std::move(v), kText); }

    // Pointers into the values: valid while this object is unchanged.
    int Count() const { return static_cast<int>(values_.size()); }
    const Oid* Types() const { return types_.data(); }
    const char* const* Values() const { return pointers_.data(); }
    const int* Lengths() const { return lengths_.data(); }
    const int* Formats() const { return formats_.data(); }

  private:
    // The four arrays handed to libpq run in parallel, so each value added must extend all of
    // them; the order of the calls decides which value is $1, $2 and so on.
    Params& Add(std::string v, Oid type) {
        values_.push_back(std::move(v));
        types_.push_back(type);
        lengths_.push_back(static_cast<int>(values_.back().size()));
        formats_.push_back(kBinary);
        // Growing values_ can move the strings, and a short string often keeps its characters
        // inside the object itself, so the earlier pointers would dangle. All of them are taken
        // again after each addition.
        pointers_.clear();
        // data() of an empty string is not null, so an empty value reaches the server as empty,
        // not as NULL. Insert relies on NULLIF where it wants NULL.
        for (const std::string& s : values_)
            pointers_.push_back(s.data());
        return *this;
    }
    std::vector<std::string> values_; // never reallocated after the pointers are taken
    std::vector<Oid> types_;
    std::vector<int> lengths_;
    std::vector<int> formats_;
    std::vector<const char*> pointers_;
};

namespace {

// Sends one statement and waits for its whole reply, which the returned Result frees. It does not
// reconnect: inside a transaction a new session would have lost the earlier steps, so a dropped
// connection must show up as a failure here.
Result Exec(PGconn* conn, const char* sql, const auto& params) {
    return Result(PQexecParams(conn, sql, params.Count(), params.Types(), params.Values(), params.Lengths(),
                               params.Formats(), kBinary),
                  &PQclear);
}

} // namespace

PGconn* CallLogPg::Connect(const PgTarget& target, std::string& error) {
    // Later keywords win: the URL's own connect_timeout overrides the default.
    const std::string timeout = std::to_string(kPgConnectTimeoutS);
    // With the last argument of PQconnectdbParams set to 1, dbname may hold a whole connection
    // string, whose settings take effect at its place in the list. It therefore overrides the two
    // keywords before it, and the separate password added after it overrides one in the string.
    std::vector<const char*> keys = {"connect_timeout", "application_name", "dbname"};
    std::vector<const char*> values = {timeout.c_str(), "ivrdesk", target.conninfo.c_str()};
    if (!target.password.empty()) {
        keys.push_back("password");
        values.push_back(target.password.c_str());
    }
    // libpq finds the end of both arrays by a null keyword, so this must come after every optional
    // entry.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 1);
    if (conn && PQstatus(conn) == CONNECTION_OK)
        return conn;
    // A connection object is returned even when connecting failed, and it holds the message; the
    // text has to be copied before PQfinish frees it. PQfinish accepts null.
    error = conn ? ConnectionError(conn) : "out of memory";
    PQfinish(conn);
    return nullptr;
}

std::unique_ptr<CallLogPg> CallLogPg::Open(const PgTarget& target, CallLogOpen& result) {
    std::string error;
    PGconn* conn = Connect(target, error);
    if (!conn) {
        result.error = "cannot reach the call log database: " + error;
        // A failure to connect is always reported as one that may pass, while a layout problem is
        // busy only if the connection was lost during the check.
        result.busy = true;
        return nullptr;
    }
    // From here the log owns the connection, so the early return below closes it through the
    // destructor.
    std::unique_ptr<CallLogPg> log(new CallLogPg(conn, target));
    const StoreResult layout = log->EnsureLayout(error);
    if (layout != StoreResult::Ok) {
        result.error = "cannot use the call log database: " + error;
        result.busy = layout == StoreResult::Busy;
        return nullptr;
    }
    return log;
}

std::unique_ptr<CallLogPg> CallLogPg::OpenReadOnly(const PgTarget& target, std::string& error) {
    PGconn* conn = Connect(target, error);
    if (!conn) {
        error = "cannot reach the call log database: " + error;
        return nullptr;
    }
    std::unique_ptr<CallLogPg> log(new CallLogPg(conn, target));
    // Makes read-only the default for later transactions of this session and, in the same round
    // trip, asks whether the layout table exists. to_regclass gives NULL for an unknown name
    // instead of an error.
    const Result r = Exec(conn,
                          "SELECT set_config('default_transaction_read_only', 'on', false),"
                          " to_regclass('call_log_layout') IS NOT NULL",
                          Params());
    const Result v = Succeeded(r.get()) && Flag(r.get(), 0, 1)
                         ? Exec(conn, "SELECT max(version)::int8 FROM call_log_layout", Params())
                         : Result(nullptr, &PQclear);
    // v stays null when the first query failed or the table is absent, so r tells the two cases
    // apart: if r succeeded the database answered, otherwise the connection's own message is
    // reported.
    if (!Succeeded(v.get()) || PQntuples(v.get()) != 1) {
        error = Succeeded(r.get()) ? "the database holds no call log (no console has written to it yet)"
                                   : ConnectionError(conn);
        return nullptr;
    }
    // An empty layout table still gives one row, whose max is NULL; Int reads that as 0, which is
    // below the oldest readable layout and is refused.
    if (const int64_t version = Int(v.get(), 0, 0); version < kOldestReadLayout || version > kPgLayout) {
        error = "the call log database has layout " + std::to_string(version) + ", this program reads " +
                std::to_string(kOldestReadLayout) + " to " + std::to_string(kPgLayout);
        return nullptr;
    }
    return log;
}

CallLogPg::~CallLogPg() {
    PQfinish(conn_);
}

bool CallLogPg::Reachable(std::string& error) {
    // PQstatus reports the last known state without asking the server. A connection that died
    // while idle is noticed only when a statement fails on it; the next call then gets here and
    // resets it.
    if (PQstatus(conn_) == CONNECTION_OK)
        return true;
    PQreset(conn_);
    if (PQstatus(conn_) == CONNECTION_OK)
        return true;
    error = ConnectionError(conn_);
    return false;
}

StoreResult CallLogPg::Run(const char* sql, const Params& params, std::string& error) {
    if (!Reachable(error))
        return StoreResult::Busy;
    if (Succeeded(Exec(conn_, sql, params).get()))
        return StoreResult::Ok;
    // A connection that is still up means the server refused the statement, so repeating it is
    // unlikely to help: Failed. A lost connection gives Busy, and the statement may or may not
    // have taken effect.
    error = ConnectionError(conn_);
    return PQstatus(conn_) == CONNECTION_OK ? StoreResult::Failed : StoreResult::Busy;
}

StoreResult CallLogPg::EnsureLayout(std::string& error) {
    // Everything up to the COMMIT is one transaction, so a failed creation or upgrade leaves no
    // half-made tables, and the advisory lock is released when the transaction ends either way.
    StoreResult result = Run("BEGIN", Params(), error);
    if (result != StoreResult::Ok)
        return result;
    // The transaction's advisory lock: servers starting together create the tables once.
    const Result found =
        Exec(conn_,
             "SELECT to_regclass('call_log_layout') IS NOT NULL,"
             " to_regclass('calls') IS NOT NULL FROM (SELECT pg_advisory_xact_lock(7163291)) l",
             Params());
    if (!Succeeded(found.get())) {
        error = ConnectionError(conn_);
        result = PQstatus(conn_) == CONNECTION_OK ? StoreResult::Failed : StoreResult::Busy;
    } else if (Flag(found.get(), 0, 0)) {
        // Read in a statement of its own after the lock is held, so it sees an upgrade that
        // another server committed while this one waited.
        const Result v = Exec(conn_, "SELECT max(version)::int8 FROM call_log_layout", Params());
        const int64_t version = Succeeded(v.get()) && PQntuples(v.get()) == 1 ? Int(v.get(), 0, 0) : -1;
        // The condition itself runs the upgrade. With version 2 and a successful step both
        // branches are skipped and result stays Ok; version 3 also falls through. Version 4 is
        // refused as newer, and 1 or -1 (no readable version) as unknown. PQexec is used because
        // kStep3 holds several statements, which PQexecParams does not accept.
        if (version == kPgLayout - 1 && !Succeeded(Result(PQexec(conn_, kStep3), &PQclear).get())) {
            error = "cannot bring the call log's tables to layout " + std::to_string(kPgLayout) + ": " +
                    ConnectionError(conn_);
            result = PQstatus(conn_) == CONNECTION_OK ? StoreResult::Failed : StoreResult::Busy;
        } else if (version != kPgLayout && version != kPgLayout - 1) {
            error = version > kPgLayout ? "the call log database is from a newer version (layout " +
                                              std::to_string(version) + "); it is left as it is"
                                        : "the call log database has an unknown layout";
            result = StoreResult::Failed;
        }
    } else if (Flag(found.get(), 0, 1)) {
        // Without the layout table, an existing "calls" table belongs to something else, and
        // creating ours would collide with it.
        error = "the database has a table \"calls\" that is not a call log's; it is left as it is";
        result = StoreResult::Failed;
    } else if (!Succeeded(Result(PQexec(conn_, kCreate), &PQclear).get())) {
        error = "cannot create the call log's tables: " + ConnectionError(conn_);
        result = PQstatus(conn_) == CONNECTION_OK ? StoreResult::Failed : StoreResult::Busy;
    }
    std::string ignored;
    if (result != StoreResult::Ok) {
        // The rollback's own message goes to a separate string so that the first error reaches the
        // caller. If the connection was lost, the server has dropped the transaction already.
        Run("ROLLBACK", Params(), ignored);
        return result;
    }
    return Run("COMMIT", Params(), error);
}

StoreResult CallLogPg::Insert(const CallRecord& r, int64_t& id, std::string& error) {
    StoreResult result = Run("BEGIN", Params(), error);
    if (result != StoreResult::Ok)
        return result;
    // The chain's order must match $1 to $16 in the statement below. The call row holds only the
    // last voice-mail file, while every file gets a row in messages.
    Params call;
    call.Text(target_.server)
        .Int(r.line)
        .Bytes(r.callerNumber)
        .Bytes(r.callerName)
        .Int(r.ringUtcMs)
        .Int(r.answerUtcMs)
        .Int(r.endUtcMs)
        .Int(r.DurationMs())
        .Bytes(r.menuPath)
        .Bytes(JoinedServices(r.services))
        .Bytes(r.voiceMailFiles.empty() ? std::string()
                                        : StoredMessagePath(target_.messagesFolder, r.voiceMailFiles.back()))
        .Bytes(r.quizScore)
        .Bytes(r.extension)
        .Int(r.bridgedMs)
        .Bytes(r.ending)
        .Text(r.logKey);
    // A row of this key is there already when an earlier try committed but
    // its reply was lost: that row, with its messages as they are now, is the call's.
    const Result row = Exec(conn_,
                            "WITH added AS (INSERT INTO calls(server, line, caller_number, caller_name,"
                            " ring_utc_ms, answer_utc_ms, end_utc_ms, duration_ms, menu_path, services,"
                            " voice_mail_file, quiz_score, extension, bridged_ms, ending, log_key)"
                            " VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15,"
                            " NULLIF($16, '')) ON CONFLICT(server, log_key) DO NOTHING RETURNING id)"
                            " SELECT id, true FROM added UNION ALL"
                            " SELECT id, false FROM calls WHERE server = $1 AND log_key = NULLIF($16, '')"
                            " AND NOT EXISTS (SELECT 1 FROM added)",
                            call);
    // Exactly one row is expected: either the one just added, flagged true, or the existing one
    // with the same key, flagged false. An empty key becomes NULL, which neither conflicts nor
    // equals anything, so such a call is always added.
    bool ok = Succeeded(row.get()) && PQntuples(row.get()) == 1;
    if (ok)
        id = Int(row.get(), 0, 0);
    const bool added = ok && Flag(row.get(), 0, 1);
    for (const std::string& file : r.voiceMailFiles) {
        if (!ok || !added)
            break;
        // A path already in the table is moved to this call and becomes a new message again, so a
        // reused file name does not keep the old call's heard or missing marks.
        ok = Succeeded(Exec(conn_,
                            "INSERT INTO messages(path, call_id, is_new) VALUES($1, $2, true)"
                            " ON CONFLICT(path) DO UPDATE SET call_id = EXCLUDED.call_id, is_new = true,"
                            " missing = false",
                            Params().Bytes(StoredMessagePath(target_.messagesFolder, file)).Int(id))
                           .get());
    }
    if (!ok) {
        error = ConnectionError(conn_);
        result = PQstatus(conn_) == CONNECTION_OK ? StoreResult::Failed : StoreResult::Busy;
        std::string ignored;
        Run("ROLLBACK", Params(), ignored);
        return result;
    }
    // If the reply to COMMIT is lost the result is Busy though the row may be stored. Trying again
    // adds no second row only if the record keeps the same non-empty logKey. The id is to be
    // relied on only with Ok.
    return Run("COMMIT", Params(), error);
}

bool CallLogPg::ForEach(const CallQuery& q, const EachCall& each, std::string& error) {
    if (!Reachable(error))
        return false;
    std::string sql = "SELECT id, server, line::int8, caller_number, caller_name, ring_utc_ms, answer_utc_ms,"
                      " end_utc_ms, menu_path, services, voice_mail_file, quiz_score, extension, bridged_ms,"
                      " ending, (SELECT CASE WHEN m.missing THEN 3 WHEN m.is_new THEN 1 ELSE 2 END::int8"
                      " FROM messages m WHERE m.path = calls.voice_mail_file)"
                      " FROM calls WHERE GREATEST(ring_utc_ms, answer_utc_ms) >= $1 AND ($2 = 0 OR line = $2)"
                      " AND ($3 = '' OR server = $3)";
    // A limit always picks the newest calls, so the inner query sorts downwards. With limit 50 and
    // oldest first, the 50 highest ids are selected and the outer query then puts them in
    // ascending order.
    if (q.limit > 0)
        sql += " ORDER BY id DESC LIMIT $4";
    if (q.limit > 0 && !q.newestFirst)
        sql = "SELECT * FROM (" + sql + ") newest ORDER BY id";
    else if (q.limit == 0)
        sql += q.newestFirst ? " ORDER BY id DESC" : " ORDER BY id";
    Params params;
    params.Int(q.sinceUtcMs).Int(q.line).Text(q.server);
    // $4 appears in the statement only with a limit, and the number of parameters has to match.
    if (q.limit > 0)
        params.Int(q.limit);
    // One row at a time: a whole log is never held in memory.
    if (!PQsendQueryParams(conn_, sql.c_str(), params.Count(), params.Types(), params.Values(),
                           params.Lengths(), params.Formats(), kBinary) ||
        !PQsetSingleRowMode(conn_)) {
        error = ConnectionError(conn_);
        return false;
    }
    bool wanted = true;
    bool ok = true;
    // One object is reused for all rows, so each field read must be set again every time, and the
    // callback must copy what it wants to keep.
    StoredCall c;
    // The connection takes no other statement until PQgetResult has returned null, so the loop
    // reads to the end even after an error or when the callback wants no more. The callback must
    // not use this log meanwhile.
    while (PGresult* raw = PQgetResult(conn_)) {
        const Result r(raw, &PQclear);
        const ExecStatusType status = PQresultStatus(r.get());
        // In single-row mode each row arrives as PGRES_SINGLE_TUPLE, and an empty PGRES_TUPLES_OK
        // closes the set.
        if (status == PGRES_TUPLES_OK)
            continue;
        if (status != PGRES_SINGLE_TUPLE) {
            // An error can arrive after some rows were already handed to the callback, so a false
            // return does not mean that nothing was delivered.
            error = ConnectionError(conn_);
            ok = false;
            continue;
        }
        if (!wanted)
            continue; // the rest of the reply is read and dropped
        const PGresult* row = r.get();
        c.id = Int(row, 0, 0);
        c.server = Bytes(row, 0, 1);
        CallRecord& rec = c.record;
        rec.line = static_cast<int>(Int(row, 0, 2));
        rec.callerNumber = Bytes(row, 0, 3);
        rec.callerName = Bytes(row, 0, 4);
        rec.ringUtcMs = Int(row, 0, 5);
        rec.answerUtcMs = Int(row, 0, 6);
        rec.endUtcMs = Int(row, 0, 7);
        rec.menuPath = Bytes(row, 0, 8);
        rec.services = SplitServices(Bytes(row, 0, 9));
        // Cleared first because the record is reused; otherwise a call without voice mail would
        // show the files of the row before it.
        rec.voiceMailFiles.clear();
        if (std::string file = Bytes(row, 0, 10); !file.empty())
            rec.voiceMailFiles.push_back(ResolvedMessagePath(target_.messagesFolder, file));
        rec.quizScore = Bytes(row, 0, 11);
        rec.extension = Bytes(row, 0, 12);
        rec.bridgedMs = Int(row, 0, 13);
        rec.ending = Bytes(row, 0, 14);
        c.message = PQgetisnull(row, 0, 15) ? MessageState::None : static_cast<MessageState>(Int(row, 0, 15));
        // Returning false only stops further callbacks; ForEach still returns true unless the
        // query fails.
        wanted = each(c);
    }
    return ok;
}

int CallLogPg::NewMessages() {
    std::string ignored;
    if (!Reachable(ignored))
        return -1;
    // Counts the messages of all servers in the database, and returns -1 when the number cannot be
    // had, so that 0 really means none.
    const Result r =
        Exec(conn_, "SELECT count(*)::int8 FROM messages WHERE is_new AND NOT missing", Params());
    return Succeeded(r.get()) && PQntuples(r.get()) == 1 ? static_cast<int>(Int(r.get(), 0, 0)) : -1;
}

StoreResult CallLogPg::MarkMessageSeen(const std::string& path, std::string& error) {
    // The path is matched in its stored form. A path that is not in the table changes no row and
    // still gives Ok.
    return Run("UPDATE messages SET is_new = false WHERE path = $1",
               Params().Bytes(StoredMessagePath(target_.messagesFolder, path)), error);
}

bool CallLogPg::MarkMessageMissing(const std::string& path, std::string& error) {
    // Clearing is_new as well takes the message out of the new count for good, and the missing
    // mark no longer holds back PurgeBefore from deleting the call.
    return Run("UPDATE messages SET missing = true, is_new = false WHERE path = $1",
               Params().Bytes(StoredMessagePath(target_.messagesFolder, path)), error) == StoreResult::Ok;
}

// The query must return the stored path as its first column. An empty list means that nothing
// matched; nullopt means that the query failed.
std::optional<std::vector<std::string>> CallLogPg::Paths(const char* sql, const Params& params,
                                                         std::string& error) {
    if (!Reachable(error))
        return std::nullopt;
    const Result r = Exec(conn_, sql, params);
    if (!Succeeded(r.get())) {
        error = ConnectionError(conn_);
        return std::nullopt;
    }
    std::vector<std::string> paths;
    for (int i = 0; i < PQntuples(r.get()); ++i)
        paths.push_back(ResolvedMessagePath(target_.messagesFolder, Bytes(r.get(), i, 0)));
    return paths;
}

// This server's messages only: another server's message may be on a folder
// this one does not see.
std::optional<std::vector<std::string>> CallLogPg::KeptMessages(std::string& error) {
    return Paths("SELECT m.path FROM messages m JOIN calls c ON c.id = m.call_id"
                 " WHERE NOT m.missing AND c.server = $1",
                 Params().Text(target_.server), error);
}

std::optional<std::vector<std::string>> CallLogPg::HeardBefore(int64_t utcMs, std::string& error) {
    // The bound is exclusive: a call that ended exactly at utcMs is not listed. Messages still new
    // are left out however old they are.
    return Paths("SELECT m.path FROM messages m JOIN calls c ON c.id = m.call_id"
                 " WHERE NOT m.is_new AND NOT m.missing AND c.end_utc_ms < $1 AND c.server = $2",
                 Params().Int(utcMs).Text(target_.server), error);
}

bool CallLogPg::PurgeBefore(int64_t utcMs, std::string& error) {
    // A call stays as long as one of its messages is not marked missing, whether heard or not, so
    // files have to be marked missing before their call can go. With one message missing and
    // another kept, the call and both rows remain.
    return Run("DELETE FROM calls WHERE end_utc_ms < $1 AND server = $2 AND NOT EXISTS"
               " (SELECT 1 FROM messages m WHERE m.call_id = calls.id AND NOT m.missing)",
               Params().Int(utcMs).Text(target_.server), error) == StoreResult::Ok;
}

} // namespace ivr
