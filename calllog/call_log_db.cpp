// SPDX-License-Identifier: Apache-2.0
#include "call_log_db.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <unistd.h>

#include "stored_fields.h"

namespace ivr {

namespace {

// The statements run in order and stop at the first error, so user_version, set last, marks a file
// as layout 2 only once its tables and indexes exist. The id is SQLite's rowid, which Insert
// relies on. Caller number and name are BLOBs and so keep their bytes as received.
constexpr const char* kCreate = "CREATE TABLE calls("
                                " id INTEGER PRIMARY KEY,"
                                " line INTEGER NOT NULL,"
                                " caller_number BLOB NOT NULL,"
                                " caller_name BLOB NOT NULL,"
                                " ring_utc_ms INTEGER NOT NULL,"
                                " answer_utc_ms INTEGER NOT NULL,"
                                " end_utc_ms INTEGER NOT NULL,"
                                " duration_ms INTEGER NOT NULL,"
                                " menu_path TEXT NOT NULL,"
                                " services TEXT NOT NULL,"
                                " voice_mail_file TEXT NOT NULL,"
                                " quiz_score TEXT NOT NULL,"
                                " extension TEXT NOT NULL,"
                                " bridged_ms INTEGER NOT NULL,"
                                " ending TEXT NOT NULL);"
                                "CREATE INDEX calls_by_end ON calls(end_utc_ms);"
                                "CREATE TABLE messages("
                                " path TEXT PRIMARY KEY,"
                                " call_id INTEGER NOT NULL REFERENCES calls(id) ON DELETE CASCADE,"
                                " is_new INTEGER NOT NULL,"
                                " missing INTEGER NOT NULL DEFAULT 0);"
                                "CREATE INDEX messages_by_call ON messages(call_id);"
                                "PRAGMA user_version = 2;";

// Layout 1 to 2: the missing mark, the index the purge's cascade needs, and
// message paths inside the messages folder (?1, ?2 its length) made relative.
constexpr const char* kMigrateV1 = "ALTER TABLE messages ADD COLUMN missing INTEGER NOT NULL DEFAULT 0;"
                                   "CREATE INDEX messages_by_call ON messages(call_id);";
// For the folder /m/ (?2 is 3), /m/a.wav becomes a.wav, since substr counts from 1 and starts at
// 4. Paths outside the folder stay as they are, and the length test keeps a path equal to the
// folder from turning into an empty one.
constexpr const char* kRelativeCalls =
    "UPDATE calls SET voice_mail_file = substr(voice_mail_file, ?2 + 1)"
    " WHERE length(voice_mail_file) > ?2 AND substr(voice_mail_file, 1, ?2) = ?1";
// The path is the primary key here, so if two rows would end up with the same short path the
// update fails and Migrate rolls everything back.
constexpr const char* kRelativeMessages =
    "UPDATE messages SET path = substr(path, ?2 + 1) WHERE length(path) > ?2 AND substr(path, 1, ?2) = ?1";

// One prepared statement, finalised on every path.
class Statement {
  public:
    // A failed prepare leaves stmt_ null, so callers test Ok() before they bind or step. Only the
    // first statement in the text is compiled; scripts of several go through Exec.
    Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    // Finalising a null statement does nothing, so a failed prepare needs no special case.
    ~Statement() { sqlite3_finalize(stmt_); }
    // A copy would finalise the same handle twice.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool Ok() const { return rc_ == SQLITE_OK; }
    // Parameters count from 1, while the columns read by Int and Bytes count from 0.
    void Bind(int i, int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
    void BindText(int i, const std::string& s) {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so temporaries such as the result of
        // Stored() may be passed.
        sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    // An empty string is bound as a blob of length zero and not as NULL, which the NOT NULL
    // columns would refuse.
    void BindBlob(int i, const std::string& s) {
        sqlite3_bind_blob(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    int Step() { return sqlite3_step(stmt_); }
    int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
    std::string Bytes(int col) const {
        // The blob is fetched before its size, the order SQLite asks for, and copied because the
        // pointer dies with the next step. It is null for NULL and for zero length, and both come
        // back as an empty string.
        const void* data = sqlite3_column_blob(stmt_, col);
        const int n = sqlite3_column_bytes(stmt_, col);
        return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(n))
                    : std::string();
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_ERROR;
};

std::string UtcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    gmtime_r(&now, &t);
    char text[32];
    // Without colons or spaces, so that it can be part of a file name.
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &t);
    return text;
}

bool IsBusy(sqlite3* db) {
    // The low byte is the primary code: an extended code such as 261 (SQLITE_BUSY_RECOVERY) masks
    // to 5, SQLITE_BUSY. SQLite keeps only the latest call's error, so ask before anything else
    // runs on the connection, a ROLLBACK included.
    const int code = sqlite3_errcode(db) & 0xFF;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

bool IsDamaged(sqlite3* db) {
    const int code = sqlite3_errcode(db) & 0xFF;
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

// The layout version of an open database, -1 when it cannot be read.
int SchemaVersion(sqlite3* db) {
    // Opening does not yet read the file, so this is where a file that is no database first shows,
    // as -1 with SQLITE_NOTADB set. A new, empty file gives 0.
    Statement s(db, "PRAGMA user_version");
    if (!s.Ok() || s.Step() != SQLITE_ROW)
        return -1;
    return static_cast<int>(s.Int(0));
}

bool HasTable(sqlite3* db, const char* name) {
    // A failed query also gives false, so the caller has to look at the connection's error to tell
    // it from a missing table.
    Statement s(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    if (!s.Ok())
        return false;
    s.BindText(1, name);
    return s.Step() == SQLITE_ROW;
}

// Empty when the check passes; else its first finding, or SQLite's error.
std::string Checked(sqlite3* db, bool full) {
    // Both checks answer with one row "ok" when nothing is found. The argument 1 stops at the
    // first finding, and the quick check leaves out comparing indexes with their tables.
    Statement s(db, full ? "PRAGMA integrity_check(1)" : "PRAGMA quick_check(1)");
    if (!s.Ok() || s.Step() != SQLITE_ROW)
        return sqlite3_errmsg(db);
    const std::string first = s.Bytes(0);
    return first == "ok" ? std::string() : first;
}

// Why the file at `path` cannot be read by this process, when it exists.
std::string Unreadable(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec)
        return ec == std::errc::no_such_file_or_directory
                   ? "no call log at " + path
                   : "cannot reach the call log " + path + ": " + ec.message();
    if (!std::filesystem::is_regular_file(status))
        return "the call log " + path + " is not a file";
    if (::access(path.c_str(), R_OK) != 0)
        return "cannot read the call log " + path + ": " + std::strerror(errno);
    return {};
}

sqlite3* OpenFile(const std::string& path, int flags, std::string& error) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. It carries the message,
        // which must be copied before the close; a null handle means there was no memory for one,
        // and closing null does nothing.
        error = "cannot open the call log " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return nullptr;
    }
    // Set before the first read, so even the version query waits for another program's lock before
    // it reports busy.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return db;
}

// Renames the log and its WAL files aside; false with `error` set when it cannot.
bool KeepAside(const std::string& path, std::string& aside, std::string& error) {
    // The new name stays in the same folder, so the rename does not cross file systems.
    aside = path + ".unreadable-" + UtcStamp();
    std::error_code ec;
    std::filesystem::rename(path, aside, ec);
    if (ec) {
        error = "the call log " + path + " cannot be used and cannot be renamed: " + ec.message();
        return false;
    }
    // The WAL file belongs to the database it was written for and must not be left beside a new
    // one of the old name. Either file may be absent, so errors are ignored here.
    for (const char* suffix : {"-wal", "-shm"})
        std::filesystem::rename(path + suffix, aside + suffix, ec);
    return true;
}

} // namespace

std::unique_ptr<CallLogDb> CallLogDb::Open(const std::string& path, const std::string& messagesFolder,
                                           CallLogOpen& result) {
    // The first pass may rename an unusable file aside; the second then finds no file and creates
    // one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        sqlite3* db = OpenFile(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, result.error);
        if (!db)
            return nullptr;
        const int version = SchemaVersion(db);
        // From here the object owns the connection, and every early return closes it.
        std::unique_ptr<CallLogDb> log(new CallLogDb(db, messagesFolder, version));
        // Version 0 alone is not enough: any SQLite database that never set user_version reads as
        // 0. One that already has a calls table is not taken as new and gets renamed aside.
        const bool fresh = version == 0 && !HasTable(db, "calls");
        std::string problem = version < 0 || fresh ? std::string() : Checked(db, false);
        // Tested before any verdict on the file: a lock makes the version or the check fail too,
        // and a log that is merely in use must not be renamed.
        if (IsBusy(db)) {
            result.error = "the call log " + path + " is locked by another program: " + sqlite3_errmsg(db);
            result.busy = true;
            return nullptr;
        }
        if (version >= 1 && version <= kCallLogSchema && problem.empty()) {
            std::string error;
            // Foreign keys are off by default, belong to the connection and cannot be switched
            // inside a transaction, so this comes before Migrate begins one. PurgeBefore's cascade
            // depends on it. WAL mode, in contrast, stays with the file.
            if (log->Exec("PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON;", error) &&
                (version == kCallLogSchema || log->Migrate(error))) {
                if (version < kCallLogSchema)
                    result.notice = "the call log " + path + " was brought up to layout " +
                                    std::to_string(kCallLogSchema);
                return log;
            }
            result.busy = IsBusy(db);
            // Only real damage goes on to the renaming below. A lock, a full disk or missing
            // rights end here with the file left in place.
            if (result.busy || !IsDamaged(db)) {
                result.error = "cannot use the call log " + path + ": " + error;
                return nullptr;
            }
            problem = error;
        }
        if (fresh) {
            std::string error;
            if (log->Exec("PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON;", error) &&
                log->Exec(kCreate, error)) {
                // The constructor was given version 0; without this ForEach would query the log as
                // if it had layout 1.
                log->schema_ = kCallLogSchema;
                return log;
            }
            result.busy = IsBusy(db);
            result.error = "cannot start the call log " + path + ": " + error;
            return nullptr;
        }
        // Worked out while the connection is still open, because IsDamaged needs its last error.
        const bool damaged = !problem.empty() || IsDamaged(db);
        // Closes the connection before its files are renamed.
        log.reset();
        // An unreadable version without signs of damage may be a passing fault, so the file is
        // left alone and the open fails.
        if (!damaged && version < 0) {
            result.error = "cannot read the call log " + path;
            return nullptr;
        }
        std::string aside;
        if (!KeepAside(path, aside, result.error))
            return nullptr;
        // The order matters: a newer layout is named as such even if the check also found
        // something. Damage is claimed only for a file with a known layout number; a file that is
        // no database, or version 0 with a calls table, is called no call log.
        const std::string why = version > kCallLogSchema          ? " is from a newer version"
                                : !problem.empty() && version > 0 ? " is damaged (" + problem + ")"
                                                                  : " is not a call log";
        result.notice = "the call log " + path + why + "; kept as " + aside + ", a new log is started";
    }
    // Reached only when the second pass also had to rename its file aside.
    result.error = "cannot start a new call log at " + path;
    return nullptr;
}

std::unique_ptr<CallLogDb> CallLogDb::OpenReadOnly(const std::string& path, const std::string& messagesFolder,
                                                   std::string& error) {
    // The assignment also clears an old error text when the file is readable.
    if (error = Unreadable(path); !error.empty())
        return nullptr;
    sqlite3* db = OpenFile(path, SQLITE_OPEN_READONLY, error);
    if (!db)
        return nullptr;
    // Nothing is migrated or checked here. A layout 1 file is accepted as it is, and ForEach
    // adapts its query to the version kept in the object.
    const int version = SchemaVersion(db);
    std::unique_ptr<CallLogDb> log(new CallLogDb(db, messagesFolder, version));
    if (version < 1 || version > kCallLogSchema) {
        // No other SQL has run since SchemaVersion, so the connection's error still tells why the
        // version could not be read.
        error = "the call log " + path +
                (version > kCallLogSchema        ? " is from a newer version"
                 : IsBusy(db)                    ? std::string(" is locked: ") + sqlite3_errmsg(db)
                 : version < 0 && !IsDamaged(db) ? std::string(": ") + sqlite3_errmsg(db)
                                                 : " is not a call log");
        return nullptr;
    }
    return log;
}

std::string CallLogDb::Check(const std::string& path, bool full) {
    std::string error = Unreadable(path);
    if (!error.empty())
        return error;
    sqlite3* db = OpenFile(path, SQLITE_OPEN_READONLY, error);
    if (!db)
        return error;
    const std::string problem = Checked(db, full);
    // The check's statement is already finalised when Checked returns; sqlite3_close refuses a
    // connection that still has one.
    sqlite3_close(db);
    return problem;
}

CallLogDb::~CallLogDb() {
    sqlite3_close(db_);
}

bool CallLogDb::Exec(const char* sql, std::string& error) {
    char* message = nullptr;
    // Runs several statements separated by semicolons and stops at the first that fails, keeping
    // the effect of those before it unless the caller opened a transaction.
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    // SQLite allocates the message and the caller must free it; it can be null, hence the second
    // source.
    error = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return false;
}

StoreResult CallLogDb::Failure(std::string& error) {
    // Call this before a ROLLBACK, which would replace the error it reads.
    error = sqlite3_errmsg(db_);
    return IsBusy(db_) ? StoreResult::Busy : StoreResult::Failed;
}

bool CallLogDb::Migrate(std::string& error) {
    // Takes the write lock at once, so another writer shows as busy before anything is changed.
    // The version number is part of the transaction too, so an interrupted run leaves a whole
    // layout 1 file.
    if (!Exec("BEGIN IMMEDIATE", error))
        return false;
    bool ok = Exec(kMigrateV1, error);
    for (const char* sql : {kRelativeCalls, kRelativeMessages}) {
        // Without a messages folder there is nothing to strip, and the paths stay as stored.
        if (!ok || folder_.empty())
            break;
        Statement s(db_, sql);
        ok = s.Ok();
        if (ok) {
            s.BindText(1, folder_);
            s.Bind(2, static_cast<int64_t>(folder_.size()));
            ok = s.Step() == SQLITE_DONE;
        }
        if (!ok)
            error = sqlite3_errmsg(db_);
    }
    // Takes the ROLLBACK's own message, so that the first error reaches the caller.
    std::string ignored;
    if (!ok || !Exec("PRAGMA user_version = 2", error)) {
        Exec("ROLLBACK", ignored);
        return false;
    }
    // There is no ROLLBACK after a failed COMMIT: Open drops the connection on every failure, and
    // closing it undoes the transaction.
    if (!Exec("COMMIT", error))
        return false;
    schema_ = kCallLogSchema;
    return true;
}

// Rows are keyed by this form, so a path must pass through here before it is written or looked up.
std::string CallLogDb::Stored(const std::string& path) const {
    return StoredMessagePath(folder_, path);
}

std::string CallLogDb::Resolved(const std::string& stored) const {
    return ResolvedMessagePath(folder_, stored);
}

StoreResult CallLogDb::Insert(const CallRecord& r, int64_t& id, std::string& error) {
    // The call and its messages are written in one transaction, so a reader never sees a call
    // without its message rows.
    if (!Exec("BEGIN IMMEDIATE", error))
        return IsBusy(db_) ? StoreResult::Busy : StoreResult::Failed;
    Statement s(db_,
                "INSERT INTO calls(line, caller_number, caller_name, ring_utc_ms, answer_utc_ms, end_utc_ms,"
                " duration_ms, menu_path, services, voice_mail_file, quiz_score, extension, bridged_ms,"
                " ending) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    bool ok = s.Ok();
    if (ok) {
        s.Bind(1, r.line);
        s.BindBlob(2, r.callerNumber);
        s.BindBlob(3, r.callerName);
        s.Bind(4, r.ringUtcMs);
        s.Bind(5, r.answerUtcMs);
        s.Bind(6, r.endUtcMs);
        s.Bind(7, r.DurationMs());
        s.BindText(8, r.menuPath);
        s.BindText(9, JoinedServices(r.services));
        // The calls row holds only the last recording, which is the one ForEach returns. All of
        // them get a row in messages.
        s.BindText(10, r.voiceMailFiles.empty() ? std::string() : Stored(r.voiceMailFiles.back()));
        s.BindText(11, r.quizScore);
        s.BindText(12, r.extension);
        s.Bind(13, r.bridgedMs);
        s.BindText(14, r.ending);
        ok = s.Step() == SQLITE_DONE;
    }
    // Read before the loop, because each insert into messages changes the last rowid.
    id = sqlite3_last_insert_rowid(db_);
    for (const std::string& file : r.voiceMailFiles) {
        if (!ok)
            break;
        // A path used before is taken over by this call and becomes new again, with missing back
        // at its default 0.
        Statement m(db_, "INSERT OR REPLACE INTO messages(path, call_id, is_new) VALUES(?, ?, 1)");
        ok = m.Ok();
        if (ok) {
            m.BindText(1, Stored(file));
            m.Bind(2, id);
            ok = m.Step() == SQLITE_DONE;
        }
    }
    if (!ok) {
        const StoreResult result = Failure(error);
        std::string ignored;
        Exec("ROLLBACK", ignored);
        return result;
    }
    if (Exec("COMMIT", error))
        return StoreResult::Ok;
    // The result is fixed before the ROLLBACK replaces the error. The ROLLBACK is needed because a
    // busy COMMIT leaves the transaction open, and the next BEGIN would fail.
    const StoreResult result = IsBusy(db_) ? StoreResult::Busy : StoreResult::Failed;
    std::string ignored;
    Exec("ROLLBACK", ignored);
    return result;
}

bool CallLogDb::ForEach(const CallQuery& q, const EachCall& each, std::string& error) {
    // The numbers are cast to MessageState below and must match it. Missing wins over new. A call
    // without a messages row gives NULL, which reads as 0. Layout 1 has no missing column, so the
    // query must not name it.
    const char* state = schema_ >= 2 ? "CASE WHEN m.missing THEN 3 WHEN m.is_new THEN 1 ELSE 2 END"
                                     : "CASE WHEN m.is_new THEN 1 ELSE 2 END";
    std::string sql = std::string("SELECT id, line, caller_number, caller_name, ring_utc_ms, answer_utc_ms,"
                                  " end_utc_ms, menu_path, services, voice_mail_file, quiz_score, extension,"
                                  " bridged_ms, ending, (SELECT ") +
                      state +
                      " FROM messages m WHERE m.path = calls.voice_mail_file)"
                      " FROM calls WHERE MAX(ring_utc_ms, answer_utc_ms) >= ?1 AND (?2 = 0 OR line = ?2)";
    if (q.limit > 0)
        sql += " ORDER BY id DESC LIMIT ?3";
    // A limit always picks the newest calls, so for oldest first they are picked and then turned
    // round: limit 3 of ids 1 to 10 picks 10, 9, 8 and delivers 8, 9, 10.
    if (q.limit > 0 && !q.newestFirst)
        sql = "SELECT * FROM (" + sql + ") ORDER BY id";
    else if (q.limit == 0)
        sql += q.newestFirst ? " ORDER BY id DESC" : " ORDER BY id";
    Statement s(db_, sql.c_str());
    if (!s.Ok()) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    s.Bind(1, q.sinceUtcMs);
    s.Bind(2, q.line);
    if (q.limit > 0)
        s.Bind(3, q.limit);
    int rc;
    // One object serves all rows, so the callback must copy what it wants to keep, and the file
    // list has to be emptied for each row.
    StoredCall c;
    while ((rc = s.Step()) == SQLITE_ROW) {
        c.id = s.Int(0);
        CallRecord& r = c.record;
        r.line = static_cast<int>(s.Int(1));
        r.callerNumber = s.Bytes(2);
        r.callerName = s.Bytes(3);
        r.ringUtcMs = s.Int(4);
        r.answerUtcMs = s.Int(5);
        r.endUtcMs = s.Int(6);
        r.menuPath = s.Bytes(7);
        r.services = SplitServices(s.Bytes(8));
        r.voiceMailFiles.clear();
        if (std::string file = s.Bytes(9); !file.empty())
            r.voiceMailFiles.push_back(Resolved(file));
        r.quizScore = s.Bytes(10);
        r.extension = s.Bytes(11);
        r.bridgedMs = s.Int(12);
        r.ending = s.Bytes(13);
        c.message = static_cast<MessageState>(s.Int(14));
        // The callback stops the walk by returning false, which counts as success.
        if (!each(c))
            return true;
    }
    // Any other code means the walk broke off, although earlier rows have already been delivered.
    if (rc != SQLITE_DONE) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

int CallLogDb::NewMessages() {
    Statement s(db_, "SELECT COUNT(*) FROM messages WHERE is_new = 1 AND missing = 0");
    return s.Ok() && s.Step() == SQLITE_ROW ? static_cast<int>(s.Int(0)) : -1;
}

bool CallLogDb::RunOnPath(const char* sql, const std::string& path, std::string& error) {
    Statement s(db_, sql);
    if (s.Ok()) {
        s.BindText(1, Stored(path));
        // An update that matches no row also ends with SQLITE_DONE, so an unknown path counts as
        // success.
        if (s.Step() == SQLITE_DONE)
            return true;
    }
    error = sqlite3_errmsg(db_);
    return false;
}

StoreResult CallLogDb::MarkMessageSeen(const std::string& path, std::string& error) {
    if (RunOnPath("UPDATE messages SET is_new = 0 WHERE path = ?", path, error))
        return StoreResult::Ok;
    return IsBusy(db_) ? StoreResult::Busy : StoreResult::Failed;
}

bool CallLogDb::MarkMessageMissing(const std::string& path, std::string& error) {
    // Clearing is_new as well means a message whose file is gone is no longer counted as new.
    return RunOnPath("UPDATE messages SET missing = 1, is_new = 0 WHERE path = ?", path, error);
}

std::optional<std::vector<std::string>> CallLogDb::Paths(const char* sql, int64_t bound, std::string& error) {
    Statement s(db_, sql);
    std::vector<std::string> paths;
    if (s.Ok()) {
        s.Bind(1, bound); // SQLITE_RANGE for a query without a bound, harmless
        int rc;
        while ((rc = s.Step()) == SQLITE_ROW)
            paths.push_back(Resolved(s.Bytes(0)));
        // Paths are handed out only after a complete walk. An empty list therefore means no
        // matches, and nullopt a failed query.
        if (rc == SQLITE_DONE)
            return paths;
    }
    error = sqlite3_errmsg(db_);
    return std::nullopt;
}

std::optional<std::vector<std::string>> CallLogDb::KeptMessages(std::string& error) {
    return Paths("SELECT path FROM messages WHERE missing = 0", 0, error);
}

std::optional<std::vector<std::string>> CallLogDb::HeardBefore(int64_t utcMs, std::string& error) {
    // Only heard messages not marked missing, whose call ended strictly before the bound.
    return Paths("SELECT m.path FROM messages m JOIN calls c ON c.id = m.call_id"
                 " WHERE m.is_new = 0 AND m.missing = 0 AND c.end_utc_ms < ?1",
                 utcMs, error);
}

bool CallLogDb::PurgeBefore(int64_t utcMs, std::string& error) {
    // A call stays as long as one of its messages is not marked missing, so MarkMessageMissing has
    // to come first for those. Calls without messages go by age alone, and the cascade removes the
    // message rows of a deleted call.
    Statement s(db_, "DELETE FROM calls WHERE end_utc_ms < ? AND NOT EXISTS"
                     " (SELECT 1 FROM messages m WHERE m.call_id = calls.id AND m.missing = 0)");
    if (s.Ok()) {
        s.Bind(1, utcMs);
        if (s.Step() == SQLITE_DONE)
            return true;
    }
    error = sqlite3_errmsg(db_);
    return false;
}

} // namespace ivr
