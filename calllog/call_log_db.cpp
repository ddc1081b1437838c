#include "call_log_db.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace ivr {

namespace {

constexpr const char* kCreateV1 = "CREATE TABLE calls("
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
                                  " is_new INTEGER NOT NULL);"
                                  "PRAGMA user_version = 1;";

// One prepared statement, finalised on every path.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool Ok() const { return rc_ == SQLITE_OK; }
    sqlite3_stmt* get() const { return stmt_; }
    void Bind(int i, int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
    void BindText(int i, const std::string& s) {
        sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    void BindBlob(int i, const std::string& s) {
        sqlite3_bind_blob(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    int Step() { return sqlite3_step(stmt_); }
    int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
    std::string Bytes(int col) const {
        const void* data = sqlite3_column_blob(stmt_, col);
        const int n = sqlite3_column_bytes(stmt_, col);
        return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(n))
                    : std::string();
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_ERROR;
};

std::string Joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : ",") + p;
    return out;
}

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t comma = text.find(',', from);
        const std::size_t to = comma == std::string::npos ? text.size() : comma;
        parts.push_back(text.substr(from, to - from));
        from = to + 1;
    }
    return parts;
}

std::string UtcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    gmtime_r(&now, &t);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &t);
    return text;
}

// The layout version of an open database, -1 when it is not a database.
int SchemaVersion(sqlite3* db) {
    Statement s(db, "PRAGMA user_version");
    if (!s.Ok() || s.Step() != SQLITE_ROW)
        return -1;
    return static_cast<int>(s.Int(0));
}

bool HasTable(sqlite3* db, const char* name) {
    Statement s(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    if (!s.Ok())
        return false;
    s.BindText(1, name);
    return s.Step() == SQLITE_ROW;
}

sqlite3* OpenFile(const std::string& path, int flags, std::string& error) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        error = "cannot open the call log " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return db;
}

} // namespace

std::unique_ptr<CallLogDb> CallLogDb::Open(const std::string& path, std::string& error, std::string& notice) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        sqlite3* db = OpenFile(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
        if (!db)
            return nullptr;
        std::unique_ptr<CallLogDb> log(new CallLogDb(db));
        const int version = SchemaVersion(db);
        const bool fresh = version == 0 && !HasTable(db, "calls");
        if (version == kCallLogSchema || fresh) {
            if (!log->Exec("PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON;", error))
                return nullptr;
            if (fresh && !log->Exec(kCreateV1, error))
                return nullptr;
            return log;
        }
        const int code = sqlite3_errcode(db);
        log.reset();
        if (version >= 0 || code == SQLITE_NOTADB || code == SQLITE_CORRUPT) {
            const std::string aside = path + ".unreadable-" + UtcStamp();
            std::error_code ec;
            std::filesystem::rename(path, aside, ec);
            if (ec) {
                error = "the call log " + path + " cannot be used and cannot be renamed: " + ec.message();
                return nullptr;
            }
            for (const char* suffix : {"-wal", "-shm"})
                std::filesystem::rename(path + suffix, aside + suffix, ec);
            notice = "the call log " + path +
                     (version > kCallLogSchema ? " is from a newer version" : " is not a call log") +
                     "; kept as " + aside + ", a new log is started";
            continue;
        }
        error = "cannot read the call log " + path;
        return nullptr;
    }
    error = "cannot start a new call log at " + path;
    return nullptr;
}

std::unique_ptr<CallLogDb> CallLogDb::OpenReadOnly(const std::string& path, std::string& error) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        error = "no call log at " + path;
        return nullptr;
    }
    sqlite3* db = OpenFile(path, SQLITE_OPEN_READONLY, error);
    if (!db)
        return nullptr;
    std::unique_ptr<CallLogDb> log(new CallLogDb(db));
    const int version = SchemaVersion(db);
    if (version != kCallLogSchema) {
        error = "the call log " + path +
                (version > kCallLogSchema ? " is from a newer version" : " is not a call log");
        return nullptr;
    }
    return log;
}

CallLogDb::~CallLogDb() {
    sqlite3_close(db_);
}

bool CallLogDb::Exec(const char* sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    error = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return false;
}

bool CallLogDb::Insert(const CallRecord& r, int64_t& id, std::string& error) {
    if (!Exec("BEGIN IMMEDIATE", error))
        return false;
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
        s.BindText(9, Joined(r.services));
        s.BindText(10, r.voiceMailFiles.empty() ? std::string() : r.voiceMailFiles.back());
        s.BindText(11, r.quizScore);
        s.BindText(12, r.extension);
        s.Bind(13, r.bridgedMs);
        s.BindText(14, r.ending);
        ok = s.Step() == SQLITE_DONE;
    }
    id = sqlite3_last_insert_rowid(db_);
    for (const std::string& file : r.voiceMailFiles) {
        if (!ok)
            break;
        Statement m(db_, "INSERT OR REPLACE INTO messages(path, call_id, is_new) VALUES(?, ?, 1)");
        ok = m.Ok();
        if (ok) {
            m.BindText(1, file);
            m.Bind(2, id);
            ok = m.Step() == SQLITE_DONE;
        }
    }
    if (!ok) {
        error = sqlite3_errmsg(db_);
        std::string ignored;
        Exec("ROLLBACK", ignored);
        return false;
    }
    return Exec("COMMIT", error);
}

std::optional<std::vector<StoredCall>> CallLogDb::Query(const CallQuery& q, std::string& error) {
    std::string sql = "SELECT id, line, caller_number, caller_name, ring_utc_ms, answer_utc_ms, end_utc_ms,"
                      " menu_path, services, voice_mail_file, quiz_score, extension, bridged_ms, ending"
                      " FROM calls WHERE MAX(ring_utc_ms, answer_utc_ms) >= ?1 AND (?2 = 0 OR line = ?2)";
    sql += q.limit > 0 ? " ORDER BY id DESC LIMIT ?3" : " ORDER BY id";
    Statement s(db_, sql.c_str());
    if (!s.Ok()) {
        error = sqlite3_errmsg(db_);
        return std::nullopt;
    }
    s.Bind(1, q.sinceUtcMs);
    s.Bind(2, q.line);
    if (q.limit > 0)
        s.Bind(3, q.limit);
    std::vector<StoredCall> calls;
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
        StoredCall c;
        c.id = s.Int(0);
        CallRecord& r = c.record;
        r.line = static_cast<int>(s.Int(1));
        r.callerNumber = s.Bytes(2);
        r.callerName = s.Bytes(3);
        r.ringUtcMs = s.Int(4);
        r.answerUtcMs = s.Int(5);
        r.endUtcMs = s.Int(6);
        r.menuPath = s.Bytes(7);
        r.services = Split(s.Bytes(8));
        if (std::string file = s.Bytes(9); !file.empty())
            r.voiceMailFiles.push_back(std::move(file));
        r.quizScore = s.Bytes(10);
        r.extension = s.Bytes(11);
        r.bridgedMs = s.Int(12);
        r.ending = s.Bytes(13);
        calls.push_back(std::move(c));
    }
    if (rc != SQLITE_DONE) {
        error = sqlite3_errmsg(db_);
        return std::nullopt;
    }
    return calls;
}

int CallLogDb::NewMessages() {
    Statement s(db_, "SELECT COUNT(*) FROM messages WHERE is_new = 1");
    return s.Ok() && s.Step() == SQLITE_ROW ? static_cast<int>(s.Int(0)) : -1;
}

bool CallLogDb::MarkMessageSeen(const std::string& path, std::string& error) {
    Statement s(db_, "UPDATE messages SET is_new = 0 WHERE path = ?");
    if (s.Ok()) {
        s.BindText(1, path);
        if (s.Step() == SQLITE_DONE)
            return true;
    }
    error = sqlite3_errmsg(db_);
    return false;
}

bool CallLogDb::PurgeBefore(int64_t utcMs, std::string& error) {
    Statement s(db_, "DELETE FROM calls WHERE end_utc_ms < ?");
    if (s.Ok()) {
        s.Bind(1, utcMs);
        if (s.Step() == SQLITE_DONE)
            return true;
    }
    error = sqlite3_errmsg(db_);
    return false;
}

} // namespace ivr
