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

class CallLogDbTest : public ::testing::Test {
  protected:
    std::unique_ptr<CallLogDb> OpenLog() {
        std::string error, notice;
        auto log = CallLogDb::Open(Path(), error, notice);
        EXPECT_TRUE(log) << error;
        notice_ = notice;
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
    ASSERT_TRUE(log->Insert(Sample(1, kNoon), id, error)) << error;
    ASSERT_TRUE(log->Insert(odd, id, error)) << error;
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
    ASSERT_TRUE(log->Insert(two, id, error));
    EXPECT_EQ(log->NewMessages(), 2);
    ASSERT_TRUE(log->MarkMessageSeen("/m/a.wav", error));
    ASSERT_TRUE(log->MarkMessageSeen("/m/unknown.wav", error));
    EXPECT_EQ(log->NewMessages(), 1);
}

TEST_F(CallLogDbTest, PurgeDeletesOldCallsAndTheirMessages) {
    auto log = OpenLog();
    std::string error;
    int64_t id;
    ASSERT_TRUE(log->Insert(Sample(1, kNoon), id, error));
    ASSERT_TRUE(log->Insert(Sample(2, kNoon + 86400000), id, error));
    ASSERT_TRUE(log->PurgeBefore(kNoon + 3600000, error)) << error;
    auto rows = log->Query(CallQuery{}, error);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].record.line, 2);
    EXPECT_EQ(log->NewMessages(), 1);
}

TEST_F(CallLogDbTest, ALogSurvivesReopening) {
    std::string error;
    int64_t id;
    ASSERT_TRUE(OpenLog()->Insert(Sample(1, kNoon), id, error));
    EXPECT_EQ(OpenLog()->Query(CallQuery{}, error)->size(), 1u);
    EXPECT_TRUE(notice_.empty());
    EXPECT_TRUE(Aside().empty());
    auto reader = CallLogDb::OpenReadOnly(Path(), error);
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
    EXPECT_FALSE(CallLogDb::OpenReadOnly(Path(), error));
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
    EXPECT_TRUE(log->Insert(Sample(1, kNoon), id, error)) << error;
}

INSTANTIATE_TEST_SUITE_P(CallLogDbTest, UnusableLog, testing::ValuesIn(kUnusable),
                         [](const testing::TestParamInfo<Unusable>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(CallLogDbTest, NoFolderNoLog) {
    std::string error, notice;
    EXPECT_FALSE(CallLogDb::Open(home_.File("missing/calls.db"), error, notice));
    EXPECT_NE(error.find("missing/calls.db"), std::string::npos) << error;
}

TEST(CallLogPrint, CsvReadsBackToTheStoredBytes) {
    StoredCall c{7, Sample(3, kNoon)};
    c.record.callerNumber = "55\"5,1\r\n2\x01\xff";
    c.record.callerName = "O'Brien, \"Pat\"";
    const auto records = ReadCsv(CallCsv({c, StoredCall{8, Sample(4, kNoon)}}));
    ASSERT_EQ(records.size(), 3u);
    ASSERT_EQ(records[0].size(), 15u);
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
                                               "caller hung up"};
    EXPECT_EQ(records[1], expected);
    EXPECT_EQ(records[2][1], "4");
}

TEST(CallLogPrint, TableShowsControlBytesVisibly) {
    StoredCall c{1, Sample(1, kNoon)};
    c.record.callerNumber = "555\n\x1b[2J";
    const std::string table = CallTable({c});
    EXPECT_NE(table.find("555\\x0A\\x1B[2J"), std::string::npos) << table;
    EXPECT_EQ(table.find('\x1b'), std::string::npos);
    EXPECT_EQ(table.rfind("Time (UTC)", 0), 0u);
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
