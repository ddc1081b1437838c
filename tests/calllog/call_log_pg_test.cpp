// SPDX-License-Identifier: Apache-2.0
// The call log shared by several servers, against a real PostgreSQL server
// started for each test on a Unix socket of its scratch folder (no TCP
// port): the layout made in an empty database, rows that name their server,
// rows kept while the database is stopped and written once it is back, one
// row per log key, the step from an earlier layout, the --server filter of
// --calls, the settings that are refused and what --check-config says of them.
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include <gtest/gtest.h>

#include "call_log_config.h"
#include "call_log_pg.h"
#include "call_log_target.h"
#include "call_log_writer.h"
#include "calls_command.h"
#include "csv_reader.h"
#include "pg_cluster.h"
#include "poll_until.h"
#include "temp_home.h"

namespace ivr::test {
namespace {

class LogLines {
  public:
    CallLogWriter::Log Sink() {
        return [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            text_ += line + "\n";
        };
    }
    std::string Text() {
        std::lock_guard lock(mutex_);
        return text_;
    }
    bool Has(const std::string& words) { return Text().find(words) != std::string::npos; }

  private:
    std::mutex mutex_;
    std::string text_;
};

CallRecord Call(int line, const std::string& number, const std::string& message = "") {
    CallRecord r;
    r.line = line;
    r.callerNumber = number;
    r.callerName = std::string("O'Brien\0\xff;--", 12);
    r.ringUtcMs = 1798632000000 + line;
    r.answerUtcMs = r.ringUtcMs + 4000;
    r.endUtcMs = r.answerUtcMs + 10000;
    r.services = {"Recording_Message", "Quiz"};
    if (!message.empty())
        r.voiceMailFiles = {message};
    r.ending = kEndFarEnd;
    return r;
}

class SharedLog : public ::testing::Test {
  protected:
    void SetUp() override {
        if (cluster_.Status() == kPgSkipped)
            GTEST_SKIP()
                << "no PostgreSQL server programs (package postgresql): the shared call log is not tested";
        ASSERT_EQ(cluster_.Status(), 0) << "the scratch PostgreSQL cluster did not start";
    }
    CallLogTarget Target(const std::string& server) const {
        return {home_.File("calls.db"), home_.File("messages/"), cluster_.Url(), "", server};
    }
    std::unique_ptr<CallLogStore> Open(const std::string& server) {
        CallLogOpen opened;
        auto store = OpenCallLog(Target(server), opened);
        EXPECT_TRUE(store) << opened.error;
        return store;
    }
    // The rows as another program reads them; nullopt (with `error`) before
    // the layout is made or while the database is stopped.
    std::optional<std::vector<StoredCall>> Read(const std::string& server, std::string& error) {
        auto reader = OpenCallLogReadOnly(Target("reader"), error);
        CallQuery query;
        query.server = server;
        return reader ? reader->Query(query, error) : std::nullopt;
    }
    std::vector<StoredCall> Rows(const std::string& server = "") {
        std::string error;
        const auto rows = Read(server, error);
        EXPECT_TRUE(rows) << error;
        return rows.value_or(std::vector<StoredCall>{});
    }
    bool HasRows(std::size_t n) {
        std::string ignored;
        const auto rows = Read("", ignored);
        return rows && rows->size() == n;
    }

    TempHome home_;
    PgCluster cluster_{home_.File("pg")};
};

TEST_F(SharedLog, EmptyDatabaseGetsTheLayoutAndEachRowItsServer) {
    std::string error;
    EXPECT_FALSE(OpenCallLogReadOnly(Target("reader"), error));
    EXPECT_NE(error.find("holds no call log"), std::string::npos) << error;

    auto a = Open("ivr-a");
    auto b = Open("ivr-b"); // the layout is there already: used as it is
    ASSERT_TRUE(a && b);
    int64_t id = 0;
    const std::string odd("5551\x01\xfe'); DROP TABLE calls; --", 29);
    ASSERT_EQ(a->Insert(Call(1, odd, home_.File("messages/555@ivr-a1230120000.wav")), id, error),
              StoreResult::Ok)
        << error;
    ASSERT_EQ(b->Insert(Call(2, "777"), id, error), StoreResult::Ok) << error;

    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].server, "ivr-a");
    EXPECT_EQ(rows[0].record.callerNumber, odd);
    EXPECT_EQ(rows[0].record.callerName, Call(1, "").callerName);
    EXPECT_EQ(rows[0].record.services, Call(1, "").services);
    EXPECT_EQ(rows[0].record.voiceMailFiles,
              std::vector<std::string>{home_.File("messages/555@ivr-a1230120000.wav")});
    EXPECT_EQ(rows[0].message, MessageState::New);
    EXPECT_EQ(rows[0].record.DurationMs(), 10000);
    EXPECT_EQ(rows[1].server, "ivr-b");
    EXPECT_EQ(rows[1].message, MessageState::None);

    // A message left through one server is new on every server, and heard from any.
    EXPECT_EQ(b->NewMessages(), 1);
    ASSERT_EQ(b->MarkMessageSeen(home_.File("messages/555@ivr-a1230120000.wav"), error), StoreResult::Ok);
    EXPECT_EQ(a->NewMessages(), 0);
    EXPECT_EQ(Rows("ivr-a").at(0).message, MessageState::Heard);
    // Each server keeps (and purges) its own messages and calls only.
    EXPECT_EQ(b->KeptMessages(error)->size(), 0u);
    EXPECT_EQ(a->KeptMessages(error)->size(), 1u);
    ASSERT_TRUE(b->PurgeBefore(INT64_MAX, error)) << error;
    EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(SharedLog, RowsWaitWhileTheDatabaseIsStoppedAndArriveWhenItReturns) {
    CallLogSettings settings;
    settings.databasePath = home_.File("calls.db");
    settings.url = cluster_.Url();
    settings.serverId = "ivr-a";
    settings.retryPeriod = std::chrono::milliseconds(100);
    ASSERT_TRUE(cluster_.Pause());
    LogLines lines;
    {
        CallLogWriter writer(settings, lines.Sink());
        writer.CallEnded(Call(1, "100"));
        EXPECT_TRUE(PollUntil([&] { return lines.Has("cannot reach the call log database"); },
                              std::chrono::milliseconds(20)))
            << lines.Text();
        ASSERT_TRUE(cluster_.Resume());
        EXPECT_TRUE(PollUntil([&] { return HasRows(1); }, std::chrono::milliseconds(50)));

        ASSERT_TRUE(cluster_.Pause());
        writer.CallEnded(Call(2, "200"));
        writer.CallEnded(Call(3, "300"));
        EXPECT_TRUE(PollUntil([&] { return lines.Has("waits"); }, std::chrono::milliseconds(20)))
            << lines.Text();
        ASSERT_TRUE(cluster_.Resume());
        EXPECT_TRUE(PollUntil([&] { return HasRows(3); }, std::chrono::milliseconds(50)));
    }
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].record.line, static_cast<int>(i) + 1);
        EXPECT_EQ(rows[i].server, "ivr-a");
    }
    const std::string text = lines.Text();
    EXPECT_NE(text.find("calls written late"), text.rfind("calls written late")) << text; // once per outage
    EXPECT_EQ(text.find('\t'), std::string::npos) << text; // libpq's lines made one
}

// A write tried again after its commit went through (the reply lost with the
// connection) finds its row by the log key: one row, the first's id, and its
// message keeps the mark it got in between.
TEST_F(SharedLog, ACallTriedAgainAfterItsCommitStaysOneRow) {
    auto a = Open("ivr-a");
    auto b = Open("ivr-b");
    ASSERT_TRUE(a && b);
    const std::string message = home_.File("messages/555@ivr-a1230120000.wav");
    CallRecord call = Call(1, "555", message);
    call.logKey = "5eed-1";
    std::string error;
    int64_t first = 0, again = 0;
    ASSERT_EQ(a->Insert(call, first, error), StoreResult::Ok) << error;
    ASSERT_EQ(a->MarkMessageSeen(message, error), StoreResult::Ok) << error;
    ASSERT_EQ(a->Insert(call, again, error), StoreResult::Ok) << error;
    EXPECT_EQ(again, first);
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0].message, MessageState::Heard);
    EXPECT_EQ(a->NewMessages(), 0);

    // The same key of another server is another call; calls kept by an
    // earlier version have no key, and each is written.
    CallRecord other = Call(2, "666");
    other.logKey = call.logKey;
    ASSERT_EQ(b->Insert(other, again, error), StoreResult::Ok) << error;
    EXPECT_NE(again, first);
    CallRecord keyless = Call(3, "777");
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(a->Insert(keyless, again, error), StoreResult::Ok) << error;
    EXPECT_EQ(Rows().size(), 4u);
}

// A database of layout 2 (made by an earlier version): read as it is, then
// the first console to open it adds the log keys; its rows stay.
TEST_F(SharedLog, ALayout2DatabaseGetsTheKeysStepAndKeepsItsRows) {
    const std::string made = cluster_.Sql(
        "CREATE TABLE calls(id BIGSERIAL PRIMARY KEY, server TEXT NOT NULL, line INTEGER NOT NULL,"
        " caller_number BYTEA NOT NULL, caller_name BYTEA NOT NULL, ring_utc_ms BIGINT NOT NULL,"
        " answer_utc_ms BIGINT NOT NULL, end_utc_ms BIGINT NOT NULL, duration_ms BIGINT NOT NULL,"
        " menu_path BYTEA NOT NULL, services BYTEA NOT NULL, voice_mail_file BYTEA NOT NULL,"
        " quiz_score BYTEA NOT NULL, extension BYTEA NOT NULL, bridged_ms BIGINT NOT NULL,"
        " ending BYTEA NOT NULL);"
        "CREATE INDEX calls_by_end ON calls(end_utc_ms);"
        "CREATE INDEX calls_by_server ON calls(server, id);"
        "CREATE TABLE messages(path BYTEA PRIMARY KEY,"
        " call_id BIGINT NOT NULL REFERENCES calls(id) ON DELETE CASCADE,"
        " is_new BOOLEAN NOT NULL, missing BOOLEAN NOT NULL DEFAULT false);"
        "CREATE TABLE call_log_layout(version INTEGER NOT NULL);"
        "INSERT INTO call_log_layout VALUES(2);"
        "INSERT INTO calls(server, line, caller_number, caller_name, ring_utc_ms, answer_utc_ms, end_utc_ms,"
        " duration_ms, menu_path, services, voice_mail_file, quiz_score, extension, bridged_ms, ending)"
        " VALUES('ivr-old', 4, '444', '', 1, 2, 3, 1, '', '', '', '', '', 0, 'far end');");
    ASSERT_EQ(made, "");
    ASSERT_EQ(Rows().size(), 1u);

    auto a = Open("ivr-a");
    ASSERT_TRUE(a);
    EXPECT_EQ(cluster_.Sql("SELECT version FROM call_log_layout"), "3");
    CallRecord call = Call(1, "555");
    call.logKey = "5eed-1";
    std::string error;
    int64_t id = 0;
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(a->Insert(call, id, error), StoreResult::Ok) << error;
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].server, "ivr-old");
    EXPECT_EQ(rows[0].record.callerNumber, "444");
    EXPECT_EQ(rows[1].record.callerNumber, "555");
    EXPECT_TRUE(Open("ivr-b")); // the next console finds layout 3
}

class Lamp : public CallLogObserver {
  public:
    void CallLogged(const StoredCall&) override {}
    void NewMessagesChanged(int count) override { newMessages = count; }
    std::atomic<int> newMessages{-1};
};

TEST_F(SharedLog, AMessageLeftOnOneServerLightsAndIsMarkedSeenFromAnother) {
    LogLines lines;
    CallLogWriter a(cluster_.Writer(home_.Folder(), "ivr-a"), lines.Sink());
    CallLogWriter b(cluster_.Writer(home_.Folder(), "ivr-b"), lines.Sink());
    Lamp lampA, lampB;
    a.SetObserver(&lampA);
    b.SetObserver(&lampB);
    const std::string message = home_.File("messages/555@ivr-a0502140307.wav");
    a.CallEnded(Call(1, "555", message));
    EXPECT_TRUE(PollUntil([&] { return lampB.newMessages == 1; }, std::chrono::milliseconds(20)));
    EXPECT_EQ(b.NewMessages(), 1);
    b.MessageSeen(message);
    EXPECT_TRUE(PollUntil([&] { return lampA.newMessages == 0; }, std::chrono::milliseconds(20)));
    EXPECT_EQ(Rows("ivr-a").at(0).message, MessageState::Heard);
    EXPECT_EQ(lines.Text(), "");
}

TEST_F(SharedLog, CallsCommandReadsEveryServerOrOne) {
    std::string error;
    auto a = Open("ivr-a");
    auto b = Open("ivr-b");
    ASSERT_TRUE(a && b);
    int64_t id = 0;
    for (int line : {1, 2, 3})
        ASSERT_EQ((line == 2 ? b : a)->Insert(Call(line, std::to_string(line * 111)), id, error),
                  StoreResult::Ok);
    home_.Put("Config.ini", "[IVR_CONFIG]\nCall_Log_Url=" + cluster_.Url() + "\nServer_Id=ivr-a\n");

    struct Case {
        std::string server;
        std::vector<std::string> numbers;
    };
    for (const Case& c : {Case{"", {"111", "222", "333"}}, Case{"ivr-b", {"222"}}, Case{"nobody", {}}}) {
        CallsRequest request;
        request.csv = true;
        request.server = c.server;
        char* text = nullptr;
        std::size_t size = 0;
        std::FILE* out = open_memstream(&text, &size);
        EXPECT_EQ(PrintCalls(home_.Folder(), request, out, stderr), 0);
        std::fclose(out);
        const auto records = ReadCsv(std::string(text, size));
        std::free(text);
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records[0].back(), "server");
        std::vector<std::string> found;
        for (std::size_t i = 1; i < records.size(); ++i)
            found.push_back(records[i][2] + "@" + records[i].back());
        std::vector<std::string> wanted;
        for (const std::string& n : c.numbers)
            wanted.push_back(n + (n == "222" ? "@ivr-b" : "@ivr-a"));
        EXPECT_EQ(found, wanted);
    }
}

// What --check-config says of the shared log's settings: each refusal with
// its reason (and no secret), a URL past the settings' usual 199 characters
// read whole, and whether the database answers.
TEST_F(SharedLog, CheckConfigRefusesBadSettingsAndSaysWhetherTheDatabaseAnswers) {
    ASSERT_TRUE(Open("ivr-a")); // the layout: the database has a call log to read
    const std::string padded = "application_name=" + std::string(300, 'p') + " " + cluster_.Url();
    struct Case {
        std::string settings;
        bool checks;
        std::string words; // in the output, or in the errors when it does not check
    };
    const Case cases[] = {
        {"Call_Log_Url=" + cluster_.Url() + "\nServer_Id=ivr-a", true, "answers"},
        {"Call_Log_Url=" + padded + "\nServer_Id=ivr-a", true, "answers"},
        {"Call_Log_Url=postgresql://ivr:s3cret@localhost/calls", false, "holds a password"},
        {"Call_Log_Url=" + cluster_.Url() + "\nServer_Id=two words", false, "Server_Id wants"},
        {"Server_Id=a/b", false, "Server_Id wants"},
        {"Call_Log_Url=host=/tmp dbname=x " + std::string(5000, 'x'), false, "longer than 4096 characters"},
        {"Call_Log_Url=" + cluster_.Url() + "\nCall_Log_Password_File=" + home_.File("absent.pw"), false,
         "cannot read the call log's password file"},
        {"Server_Id=ivr-a", true, ""}, // the SQLite file: nothing to reach
    };
    const auto check = [&](const std::string& settings, std::string& out, std::string& err) {
        home_.Put("Config.ini", "[IVR_CONFIG]\n" + settings + "\n");
        char* outText = nullptr;
        char* errText = nullptr;
        std::size_t outSize = 0, errSize = 0;
        std::FILE* outFile = open_memstream(&outText, &outSize);
        std::FILE* errFile = open_memstream(&errText, &errSize);
        const bool checks = CheckCallLogSettings(ConfigFile(home_.Folder()), outFile, errFile);
        std::fclose(outFile);
        std::fclose(errFile);
        out.assign(outText, outSize);
        err.assign(errText, errSize);
        std::free(outText);
        std::free(errText);
        return checks;
    };
    for (const Case& c : cases) {
        std::string out, err;
        EXPECT_EQ(check(c.settings, out, err), c.checks) << c.settings.substr(0, 80) << "\n" << err;
        EXPECT_NE((c.checks ? out : err).find(c.words), std::string::npos) << out << err;
        EXPECT_EQ(err.find("s3cret"), std::string::npos) << err;
    }
    std::string error;
    home_.Put("Config.ini", "[IVR_CONFIG]\nCall_Log_Url=" + padded + "\n");
    EXPECT_EQ(ReadCallLogTarget(ConfigFile(home_.Folder()), error)->url, padded); // not cut

    // A database that does not answer: the settings check, with a warning.
    ASSERT_TRUE(cluster_.Pause());
    std::string out, err;
    EXPECT_TRUE(check("Call_Log_Url=" + cluster_.Url(), out, err));
    EXPECT_NE(err.find("warning: " + cluster_.Url() + ": cannot reach the call log database"),
              std::string::npos)
        << err;
}

TEST(SharedLogSettings, AreRefusedWithTheirReasonAndNoSecretInIt) {
    TempHome home;
    home.Put("open.pw", "s3cret\n");
    ::chmod(home.File("open.pw").c_str(), 0644);
    struct Case {
        std::string url;
        std::string passwordFile;
        std::string words;
    };
    const Case cases[] = {
        {"postgresql://ivr:s3cret@localhost/calls", "", "holds a password"},
        {"host=/tmp password=s3cret dbname=calls", "", "holds a password"},
        {"postgresql://ivr@localhost/calls", home.File("open.pw"), "chmod 600"},
        {"postgresql://ivr@localhost/calls", home.File("absent.pw"),
         "cannot read the call log's password file"},
        {"host=/tmp dbname", "", "not a PostgreSQL URL or connection string"},
    };
    for (const Case& c : cases) {
        CallLogOpen opened;
        EXPECT_FALSE(OpenCallLog({home.File("calls.db"), "", c.url, c.passwordFile, "ivr-a"}, opened));
        EXPECT_NE(opened.error.find(c.words), std::string::npos) << opened.error;
        EXPECT_EQ(opened.error.find("s3cret"), std::string::npos) << opened.error;
        EXPECT_FALSE(opened.busy) << c.url; // nothing that waiting would mend
    }
    std::string error;
    EXPECT_EQ(ServerId("ivr-a.2_x", error), "ivr-a.2_x");
    for (const char* bad : {"a/b", "two words", "x'; --"})
        EXPECT_FALSE(ServerId(bad, error)) << bad;
    EXPECT_TRUE(ServerId("", error)) << error; // the host name
}

} // namespace
} // namespace ivr::test
