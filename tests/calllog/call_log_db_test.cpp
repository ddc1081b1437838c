// SPDX-License-Identifier: Apache-2.0
// calls.db: rows written and read back as stored, files that are not a call
// log of this layout kept aside, the printed forms.
#include <sqlite3.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "call_log_db.h"
#include "call_log_print.h"
#include "csv_reader.h"
#include "temp_home.h"

namespace ivr::test {
namespace {

CallRecord Sample(int line, int64_t answer) {
    CallRecord r;
    r.line = line;
    r.callerNumber = "5551234";
    r.callerName = "Name";
    r.ringUtcMs = answer - 4000;
    r.answerUtcMs = answer;
    r.endUtcMs = answer + 65000;
    r.menuPath = "0 3 0 5";
    r.services = {"Recording_Message", "Switches_Over"};
    r.voiceMailFiles = {"/m/55512341230080000.wav"};
    r.quizScore = "";
    r.extension = "200";
    r.bridgedMs = 20000;
    r.ending = kEndBusyTone;
    return r;
}

constexpr int64_t kNoon = 1798632000000; // 2026-12-30T12:00:00Z
constexpr const char* kFolder = "/m/";   // the messages folder

class CallLogDbTest : public ::testing::Test {
  protected:
    std::unique_ptr<CallLogDb> OpenLog() {
        CallLogOpen opened;
        auto log = CallLogDb::Open(Path(), kFolder, opened);
        EXPECT_TRUE(log) << opened.error;
        notice_ = opened.notice;
        return log;
    }
    std::string Path() const { return home_.File("calls.db"); }
    std::vector<std::string> Aside() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(home_.Folder()))
            if (e.path().filename().string().rfind("calls.db.unreadable-", 0) == 0)
                names.push_back(e.path().filename().string());
        return names;
    }
    TempHome home_;
    std::string notice_;
};

TEST_F(CallLogDbTest, RowsReadBackAsWrittenWithFilters) {
    auto log = OpenLog();
    std::string error;
    int64_t id = 0;
    CallRecord odd = Sample(2, kNoon + 3600000);
    odd.callerNumber = std::string("55\"5,1\r\n2\x01\xff\0x", 14);
    odd.callerName = "a;b $(x) `y` 'z'";
    ASSERT_EQ(log->Insert(Sample(1, kNoon), id, error), StoreResult::Ok) << error;
    ASSERT_EQ(log->Insert(odd, id, error), StoreResult::Ok) << error;
    EXPECT_EQ(id, 2);

    auto all = log->Query(CallQuery{}, error);
    ASSERT_TRUE(all) << error;
    ASSERT_EQ(all->size(), 2u);
    const CallRecord& first = (*all)[0].record;
    EXPECT_EQ(first.services, Sample(1, kNoon).services);
    EXPECT_EQ(first.voiceMailFiles, Sample(1, kNoon).voiceMailFiles);
    EXPECT_EQ(first.bridgedMs, 20000);
    EXPECT_EQ((*all)[1].record.callerNumber, odd.callerNumber);
    EXPECT_EQ((*all)[1].record.callerName, odd.callerName);

    struct Case {
        CallQuery query;
        std::vector<int> lines;
    };
    const Case cases[] = {
        {{kNoon + 1, 0, 0}, {2}},
        {{0, 1, 0}, {1}},
        {{0, 0, 1}, {2}}, // newest first, at most one
        {{kNoon + 7200000, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        auto rows = log->Query(c.query, error);
        ASSERT_TRUE(rows);
        std::vector<int> lines;
        for (const auto& r : *rows)
            lines.push_back(r.record.line);
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(CallLogDbTest, MessagesStayNewUntilSeen) {
    auto log = OpenLog();
    std::string error;
    int64_t id;
    CallRecord two = Sample(1, kNoon);
    two.voiceMailFiles = {"/m/a.wav", "/m/b.wav"};
    ASSERT_EQ(log->Insert(two, id, error), StoreResult::Ok);
    EXPECT_EQ(log->NewMessages(), 2);
    ASSERT_EQ(log->MarkMessageSeen("/m/a.wav", error), StoreResult::Ok);
    ASSERT_EQ(log->MarkMessageSeen("/m/unknown.wav", error), StoreResult::Ok);
    EXPECT_EQ(log->NewMessages(), 1);
}

// A call goes with the retention only once its message file is gone; a heard
// message is offered to the heard-message retention, a new one never.
TEST_F(CallLogDbTest, PurgeKeepsTheCallsOfKeptMessages) {
    auto log = OpenLog();
    std::string error;
    int64_t id;
    CallRecord heard = Sample(1, kNoon), kept = Sample(2, kNoon), gone = Sample(3, kNoon),
               plain = Sample(4, kNoon);
    heard.voiceMailFiles = {"/m/heard.wav"};
    kept.voiceMailFiles = {"/m/kept.wav"};
    gone.voiceMailFiles = {"/m/gone.wav"};
    plain.voiceMailFiles.clear();
    for (const CallRecord& r : {heard, kept, gone, plain, Sample(5, kNoon + 86400000)})
        ASSERT_EQ(log->Insert(r, id, error), StoreResult::Ok) << error;
    ASSERT_EQ(log->MarkMessageSeen("/m/heard.wav", error), StoreResult::Ok);
    ASSERT_TRUE(log->MarkMessageMissing("/m/gone.wav", error));
    EXPECT_EQ(log->HeardBefore(kNoon + 3600000, error), std::vector<std::string>{"/m/heard.wav"});
    ASSERT_TRUE(log->PurgeBefore(kNoon + 3600000, error)) << error;
    std::vector<int> lines;
    ASSERT_TRUE(log->ForEach(
        CallQuery{}, [&](const StoredCall& c) { return lines.push_back(c.record.line), true; }, error));
    EXPECT_EQ(lines, (std::vector<int>{1, 2, 5}));
    EXPECT_EQ(log->NewMessages(), 2);
    EXPECT_EQ(log->KeptMessages(error)->size(), 3u);
}

// Paths inside the messages folder are stored relative to it: a log moved
// with its messages finds them in the new place; a log of layout 1 is
// brought to layout 2 the same way.
TEST_F(CallLogDbTest, MessagePathsAreRelativeToTheMessagesFolder) {
    std::string error;
    int64_t id;
    CallRecord elsewhere = Sample(2, kNoon);
    elsewhere.voiceMailFiles = {"/other/x.wav"};
    {
        auto log = OpenLog();
        ASSERT_EQ(log->Insert(Sample(1, kNoon), id, error), StoreResult::Ok);
        ASSERT_EQ(log->Insert(elsewhere, id, error), StoreResult::Ok);
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Path().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT voice_mail_file FROM calls ORDER BY id", -1, &stmt, nullptr);
    std::vector<std::string> stored;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        stored.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    EXPECT_EQ(stored, (std::vector<std::string>{"55512341230080000.wav", "/other/x.wav"}));
    // Back to layout 1 as an older version wrote it.
    sqlite3_exec(
        db,
        "UPDATE calls SET voice_mail_file = '/m/' || voice_mail_file WHERE voice_mail_file NOT LIKE '/%';"
        "UPDATE messages SET path = '/m/' || path WHERE path NOT LIKE '/%';"
        "DROP INDEX messages_by_call; ALTER TABLE messages DROP COLUMN missing; PRAGMA user_version = 1;",
        nullptr, nullptr, nullptr);
    sqlite3_close(db);

    CallLogOpen opened;
    auto moved = CallLogDb::OpenReadOnly(Path(), "/restored/", error);
    ASSERT_TRUE(moved) << error;
    EXPECT_EQ(moved->Query(CallQuery{}, error)->at(0).record.voiceMailFiles[0], "/m/55512341230080000.wav");
    moved = CallLogDb::Open(Path(), kFolder, opened);
    ASSERT_TRUE(moved) << opened.error;
    EXPECT_NE(opened.notice.find("brought up to layout 2"), std::string::npos) << opened.notice;
    moved.reset();
    moved = CallLogDb::OpenReadOnly(Path(), "/restored/", error);
    const auto rows = moved->Query(CallQuery{}, error);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].record.voiceMailFiles[0], "/restored/55512341230080000.wav");
    EXPECT_EQ((*rows)[0].message, MessageState::New);
    EXPECT_EQ((*rows)[1].record.voiceMailFiles[0], "/other/x.wav");
}

// A damaged page is found by the check on open: the file is kept aside as
// it was and a new log started; the full check names it too.
TEST_F(CallLogDbTest, ADamagedPageIsFoundOnOpen) {
    std::string error;
    int64_t id;
    {
        auto log = OpenLog();
        CallRecord big = Sample(1, kNoon);
        big.callerName = std::string(3000, 'n');
        for (int i = 0; i < 40; ++i)
            ASSERT_EQ(log->Insert(big, id, error), StoreResult::Ok);
    }
    std::string bytes = home_.Get("calls.db");
    ASSERT_GT(bytes.size(), 8u * 4096);
    for (std::size_t i = 3 * 4096; i < 4 * 4096; ++i)
        bytes[i] = static_cast<char>(0xA5 ^ i);
    home_.Put("calls.db", bytes);
    EXPECT_NE(CallLogDb::Check(Path(), true), "");

    auto log = OpenLog();
    ASSERT_TRUE(log);
    EXPECT_NE(notice_.find("is damaged"), std::string::npos) << notice_;
    const auto aside = Aside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(home_.Get(aside[0]), bytes);
    EXPECT_EQ(log->Query(CallQuery{}, error)->size(), 0u);
    EXPECT_EQ(CallLogDb::Check(Path(), true), "");
}

// Another program holding the write lock: the insert gives up as Busy (the
// writer keeps the row), and succeeds once the lock is gone.
TEST_F(CallLogDbTest, AHeldWriteLockIsBusy) {
    auto log = OpenLog();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(Path().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::string error;
    int64_t id;
    EXPECT_EQ(log->Insert(Sample(1, kNoon), id, error), StoreResult::Busy);
    EXPECT_NE(error.find("locked"), std::string::npos) << error;
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(log->Insert(Sample(1, kNoon), id, error), StoreResult::Ok) << error;
}

TEST_F(CallLogDbTest, ALogSurvivesReopening) {
    std::string error;
    int64_t id;
    ASSERT_EQ(OpenLog()->Insert(Sample(1, kNoon), id, error), StoreResult::Ok);
    EXPECT_EQ(OpenLog()->Query(CallQuery{}, error)->size(), 1u);
    EXPECT_TRUE(notice_.empty());
    EXPECT_TRUE(Aside().empty());
    auto reader = CallLogDb::OpenReadOnly(Path(), kFolder, error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(reader->Query(CallQuery{}, error)->size(), 1u);
}

struct Unusable {
    const char* name;
    std::string content; // written as calls.db; empty: an SQLite file of layout 99
    const char* noticeWords;
};

class UnusableLog : public CallLogDbTest, public testing::WithParamInterface<Unusable> {};

const Unusable kUnusable[] = {
    {"Text", "this is not a database, it is a note\n", "is not a call log"},
    {"NewerLayout", "", "newer version"},
};

TEST_P(UnusableLog, IsKeptAsideAndANewLogStarted) {
    const Unusable& u = GetParam();
    if (u.content.empty()) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(Path().c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "CREATE TABLE calls(x); PRAGMA user_version = 99;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    } else {
        home_.Put("calls.db", u.content);
    }
    std::string error;
    EXPECT_FALSE(CallLogDb::OpenReadOnly(Path(), kFolder, error));
    EXPECT_NE(error.find(u.noticeWords), std::string::npos) << error;

    auto log = OpenLog();
    ASSERT_TRUE(log);
    EXPECT_NE(notice_.find(u.noticeWords), std::string::npos) << notice_;
    const auto aside = Aside();
    ASSERT_EQ(aside.size(), 1u);
    if (!u.content.empty()) {
        EXPECT_EQ(home_.Get(aside[0]), u.content);
    }
    int64_t id;
    EXPECT_EQ(log->Insert(Sample(1, kNoon), id, error), StoreResult::Ok) << error;
}

INSTANTIATE_TEST_SUITE_P(CallLogDbTest, UnusableLog, testing::ValuesIn(kUnusable),
                         [](const testing::TestParamInfo<Unusable>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(CallLogDbTest, NoFolderNoLog) {
    CallLogOpen opened;
    EXPECT_FALSE(CallLogDb::Open(home_.File("missing/calls.db"), kFolder, opened));
    EXPECT_NE(opened.error.find("missing/calls.db"), std::string::npos) << opened.error;
}

std::string Csv(const std::vector<StoredCall>& calls, bool raw) {
    std::string text = CsvHeader();
    for (const StoredCall& c : calls)
        text += CsvRecord(c, raw);
    return text;
}

TEST(CallLogPrint, RawCsvReadsBackToTheStoredBytes) {
    StoredCall c{7, Sample(3, kNoon), MessageState::Heard};
    c.record.callerNumber = "55\"5,1\r\n2\x01\xff";
    c.record.callerName = "O'Brien, \"Pat\"";
    const auto records = ReadCsv(Csv({c, StoredCall{8, Sample(4, kNoon), MessageState::New}}, true));
    ASSERT_EQ(records.size(), 3u);
    ASSERT_EQ(records[0].size(), 16u);
    EXPECT_EQ(records[0][2], "caller_number");
    const std::vector<std::string> expected = {"7",
                                               "3",
                                               c.record.callerNumber,
                                               c.record.callerName,
                                               "2026-12-30T11:59:56Z",
                                               "2026-12-30T12:00:00Z",
                                               "2026-12-30T12:01:05Z",
                                               "65",
                                               "0 3 0 5",
                                               "Recording_Message Switches_Over",
                                               "/m/55512341230080000.wav",
                                               "",
                                               "200",
                                               "20",
                                               "caller hung up",
                                               "heard"};
    EXPECT_EQ(records[1], expected);
    EXPECT_EQ(records[2][1], "4");
    EXPECT_EQ(records[2][15], "new");
}

// The default CSV: no cell a spreadsheet would take for a formula, control
// bytes and bad UTF-8 escaped as in the table, quotes and commas kept.
TEST(CallLogPrint, CsvCellsAreNeverFormulas) {
    const std::pair<std::string, std::string> cases[] = {
        {"=HYPERLINK(\"http://x\",\"y\")", "'=HYPERLINK(\"http://x\",\"y\")"},
        {"+15551234", "'+15551234"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\t=1", "\\x09=1"},
        {"\r=1", "\\x0D=1"},
        {"Pat \x1b[2J\xff", "Pat \\x1B[2J\\xFF"},
        {"O'Brien, Pat", "O'Brien, Pat"},
    };
    for (const auto& [name, cell] : cases) {
        StoredCall c{1, Sample(1, kNoon), MessageState::None};
        c.record.callerName = name;
        c.record.callerNumber = name;
        const auto records = ReadCsv(Csv({c}, false));
        ASSERT_EQ(records.size(), 2u) << name;
        EXPECT_EQ(records[1][2], cell);
        EXPECT_EQ(records[1][3], cell);
    }
}

// The table reads the log twice (columns measured first) and holds no rows;
// --limit's last N come oldest first.
TEST_F(CallLogDbTest, PrintedTableAndLimit) {
    auto log = OpenLog();
    std::string error;
    int64_t id;
    CallRecord odd = Sample(2, kNoon + 1000);
    odd.callerNumber = "555\n\x1b[2J";
    ASSERT_EQ(log->Insert(Sample(1, kNoon), id, error), StoreResult::Ok);
    ASSERT_EQ(log->Insert(odd, id, error), StoreResult::Ok);
    ASSERT_EQ(log->Insert(Sample(3, kNoon + 2000), id, error), StoreResult::Ok);
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    ASSERT_TRUE(PrintCallLog(*log, CallQuery{0, 0, 2, false}, CallFormat::Table, out, error)) << error;
    std::fclose(out);
    const std::string table(text, size);
    std::free(text);
    EXPECT_EQ(table.rfind("Time (UTC)", 0), 0u) << table;
    EXPECT_NE(table.find("555\\x0A\\x1B[2J"), std::string::npos) << table;
    EXPECT_EQ(table.find('\x1b'), std::string::npos);
    EXPECT_EQ(table.find("2026-12-30T12:00:00Z"), std::string::npos) << table; // the oldest is past the limit
    EXPECT_LT(table.find("2026-12-30T12:00:01Z"), table.find("2026-12-30T12:00:02Z")) << table;
}

TEST(CallLogPrint, VisibleText) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain 123", "plain 123"},     {"tab\there", "tab\\x09here"},    {"back\\slash", "back\\\\slash"},
        {"caf\xc3\xa9", "caf\xc3\xa9"}, {"bad\xff\xc3", "bad\\xFF\\xC3"}, {"del\x7f", "del\\x7F"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(VisibleText(in), out) << in;
}

TEST(CallLogPrint, Dates) {
    const std::pair<const char*, std::optional<int64_t>> cases[] = {
        {"2026-12-30", 1798588800000},
        {"2026-12-30T12:00", kNoon},
        {"2026-12-30T12:00:05Z", kNoon + 5000},
        {"2026-13-01", std::nullopt},
        {"2026-12-30 04:00", std::nullopt},
        {"yesterday", std::nullopt},
        {"2026-12-30T04:00:05+01", std::nullopt},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(ParseUtcDate(text), value) << text;
    EXPECT_EQ(IsoUtc(kNoon), "2026-12-30T12:00:00Z");
    EXPECT_EQ(IsoUtc(0), "");
}

} // namespace
} // namespace ivr::test
