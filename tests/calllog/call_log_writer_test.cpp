// SPDX-License-Identifier: Apache-2.0
// The call log writer: calls written off the caller's thread, the
// new-message command run with its arguments as given, the log kept in memory
// when the database cannot be used.
#include <sqlite3.h>

#include <csignal>
#include <fstream>
#include <mutex>
#include <pthread.h>
#include <set>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "call_log_db.h"
#include "call_log_writer.h"
#include "call_spill.h"
#include "message_reconcile.h"
#include "temp_home.h"
#include "wave_format.h"

namespace ivr::test {
namespace {

class Lines {
  public:
    CallLogWriter::Log Sink() {
        return [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        };
    }
    bool Has(const std::string& words) { return All().find(words) != std::string::npos; }
    std::string All() {
        std::lock_guard lock(mutex_);
        std::string out;
        for (const auto& l : lines_)
            out += l + "\n";
        return out;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class Observer : public CallLogObserver {
  public:
    void CallLogged(const StoredCall&) override { ++logged; }
    void NewMessagesChanged(int count) override { newMessages = count; }
    std::atomic<int> logged{0};
    std::atomic<int> newMessages{-1};
};

CallRecord WithMessage(const std::string& number, const std::string& file) {
    CallRecord r;
    r.line = 1;
    r.callerNumber = number;
    r.answerUtcMs = 1798632000000;
    r.endUtcMs = r.answerUtcMs + 10000;
    r.voiceMailFiles = {file};
    r.ending = kEndFarEnd;
    return r;
}

class Writer : public ::testing::Test {
  protected:
    // A command that writes each of its arguments on a line of its own.
    std::string ArgsCommand() {
        home_.Put("notify.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.out\"\n");
        chmod(home_.File("notify.sh").c_str(), 0755);
        return home_.File("notify.sh");
    }
    CallLogSettings Settings(const std::string& command = "") {
        CallLogSettings s;
        s.databasePath = home_.File("calls.db");
        s.newMessageCommand = command;
        s.commandLimit = std::chrono::milliseconds(300);
        s.commandGrace = std::chrono::milliseconds(300);
        s.retryPeriod = std::chrono::milliseconds(50);
        return s;
    }
    std::string Script(const std::string& name, const std::string& text) {
        home_.Put(name, text);
        chmod(home_.File(name).c_str(), 0755);
        return home_.File(name);
    }
    // The rows of calls.db as another program reads them.
    std::vector<StoredCall> Rows() {
        std::string error;
        auto log = CallLogDb::OpenReadOnly(home_.File("calls.db"), "", error);
        EXPECT_TRUE(log) << error;
        return log ? *log->Query(CallQuery{}, error) : std::vector<StoredCall>{};
    }
    TempHome home_;
    Lines lines_;
};

TEST_F(Writer, CommandGetsPathNumberAndTimeUntouchedByAShell) {
    const std::string number = "555'; touch pwned; echo \"$HOME\" `id` |";
    {
        CallLogWriter writer(Settings(ArgsCommand()), lines_.Sink());
        Observer observer;
        writer.SetObserver(&observer);
        writer.CallEnded(WithMessage(number, "/m/a b.wav"));
        writer.Flush();
        EXPECT_EQ(observer.logged, 1);
        EXPECT_EQ(observer.newMessages, 1);
        EXPECT_EQ(writer.NewMessages(), 1);
        writer.MessageSeen("/m/a b.wav");
        writer.Flush();
        EXPECT_EQ(writer.NewMessages(), 0);
        EXPECT_EQ(observer.newMessages, 0);
    } // the destructor waits for the command
    EXPECT_EQ(home_.Get("notify.sh.out"), "/m/a b.wav\n" + number + "\n2026-12-30T12:00:10Z\n");
    EXPECT_FALSE(std::filesystem::exists(home_.File("pwned")));
    EXPECT_EQ(lines_.All(), "");
}

struct CommandFault {
    const char* name;
    const char* script; // empty: a program that does not exist
    const char* logWords;
};

class FailingCommand : public Writer, public testing::WithParamInterface<CommandFault> {};

const CommandFault kFaults[] = {
    {"Missing", "", "did not start"},
    {"ExitStatus", "#!/bin/sh\nexit 3\n", "failed with exit status 3"},
    {"TooSlow", "#!/bin/sh\nexec sleep 30\n", "was stopped after 300 ms"},
};

TEST_P(FailingCommand, IsLoggedAndTheCallStillLogged) {
    const CommandFault& f = GetParam();
    std::string command = home_.File("missing-program");
    if (*f.script) {
        home_.Put("cmd.sh", f.script);
        chmod(home_.File("cmd.sh").c_str(), 0755);
        command = home_.File("cmd.sh");
    }
    {
        CallLogWriter writer(Settings(command), lines_.Sink());
        writer.CallEnded(WithMessage("555", "/m/x.wav"));
        writer.Flush();
        EXPECT_EQ(writer.Recent().size(), 1u);
        EXPECT_GT(writer.Recent()[0].id, 0);
    }
    EXPECT_NE(lines_.All().find(f.logWords), std::string::npos) << lines_.All();
}

INSTANTIATE_TEST_SUITE_P(Writer, FailingCommand, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<CommandFault>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(Writer, AnUnusableDatabaseKeepsCallsInMemory) {
    home_.Put("calls.db/inside", "a folder where the file should be");
    CallLogWriter writer(Settings(), lines_.Sink());
    writer.CallEnded(WithMessage("555", "/m/x.wav"));
    writer.CallEnded(WithMessage("556", "/m/y.wav"));
    writer.Flush();
    const auto recent = writer.Recent();
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0].record.callerNumber, "556");
    EXPECT_LT(recent[0].id, 0);
    EXPECT_EQ(writer.NewMessages(), 2);
    EXPECT_NE(lines_.All().find("calls are not logged"), std::string::npos) << lines_.All();
}

TEST_F(Writer, RecentCallsComeBackAfterARestart) {
    {
        CallLogWriter writer(Settings(), lines_.Sink());
        for (int i = 0; i < CallLogWriter::kRecentCalls + 5; ++i) {
            home_.Put("m/" + std::to_string(i) + ".wav", "message");
            writer.CallEnded(WithMessage(std::to_string(i), home_.File("m/" + std::to_string(i) + ".wav")));
        }
    }
    CallLogWriter again(Settings(), lines_.Sink());
    const auto recent = again.Recent();
    ASSERT_EQ(recent.size(), static_cast<std::size_t>(CallLogWriter::kRecentCalls));
    EXPECT_EQ(recent.front().record.callerNumber, std::to_string(CallLogWriter::kRecentCalls + 4));
    EXPECT_EQ(again.NewMessages(), CallLogWriter::kRecentCalls + 5);
}

template <typename Condition> bool WaitFor(Condition condition) {
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < deadline;) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

struct HeldLock {
    const char* name;
    bool rollbackJournal; // the file in rollback-journal mode, locked before the console starts
    const char* logWords;
};

class LockedLog : public Writer, public testing::WithParamInterface<HeldLock> {};

const HeldLock kLocks[] = {
    {"WriteLockAcrossTheEnd", false, "waits: database is locked"},
    {"RollbackJournalLockedAtStart", true, "is locked by another program"},
};

// Another program (an sqlite3 shell, a backup) holds the lock across a
// call's end: the row waits, message waiting already counts its message,
// and once the lock is gone the row is written and the log says it was late.
TEST_P(LockedLog, TheRowWaitsAndIsWrittenLate) {
    const HeldLock& held = GetParam();
    if (held.rollbackJournal) {
        CallLogOpen opened;
        ASSERT_TRUE(CallLogDb::Open(home_.File("calls.db"), "", opened)) << opened.error;
    }
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(home_.File("calls.db").c_str(), &other), SQLITE_OK);
    const char* beforeStart = held.rollbackJournal ? "PRAGMA journal_mode = DELETE; BEGIN EXCLUSIVE" : "";
    ASSERT_EQ(sqlite3_exec(other, beforeStart, nullptr, nullptr, nullptr), SQLITE_OK);
    auto writer = std::make_unique<CallLogWriter>(Settings(), lines_.Sink());
    ASSERT_EQ(sqlite3_exec(other, held.rollbackJournal ? "" : "BEGIN IMMEDIATE", nullptr, nullptr, nullptr),
              SQLITE_OK);
    writer->CallEnded(WithMessage("555", "/m/x.wav"));
    ASSERT_TRUE(WaitFor([&] { return lines_.Has(held.logWords); })) << lines_.All();
    EXPECT_TRUE(WaitFor([&] { return writer->NewMessages() == 1; }));
    EXPECT_TRUE(writer->Recent().empty());
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_TRUE(WaitFor([&] { return writer->Recent().size() == 1; })) << lines_.All();
    EXPECT_GT(writer->Recent()[0].id, 0);
    EXPECT_EQ(writer->NewMessages(), 1);
    ASSERT_TRUE(WaitFor([&] { return lines_.Has("1 calls written late"); })) << lines_.All();
    writer.reset();
    EXPECT_EQ(Rows().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Writer, LockedLog, testing::ValuesIn(kLocks),
                         [](const testing::TestParamInfo<HeldLock>& info) {
                             return std::string(info.param.name);
                         });

// More calls than the queue keeps while the lock is held go to the spill
// file; a stop keeps the rest there; the next start writes them all, in order.
TEST_F(Writer, CallsSpillToAFileAndSurviveAStop) {
    const int calls = static_cast<int>(CallLogWriter::kSpillMark) + 20;
    sqlite3* other = nullptr;
    {
        CallLogWriter writer(Settings(), lines_.Sink());
        ASSERT_EQ(sqlite3_open(home_.File("calls.db").c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        for (int i = 0; i < calls; ++i)
            writer.CallEnded(WithMessage(std::to_string(i), ""));
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(home_.File("calls.db.pending")); }));
    }
    EXPECT_TRUE(lines_.Has("calls wait in " + home_.File("calls.db.pending"))) << lines_.All();
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    {
        CallLogWriter writer(Settings(), lines_.Sink());
        ASSERT_TRUE(WaitFor([&] { return !std::filesystem::exists(home_.File("calls.db.pending")); }));
    }
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(calls));
    for (int i = 0; i < calls; ++i)
        EXPECT_EQ(rows[static_cast<std::size_t>(i)].record.callerNumber, std::to_string(i));
    EXPECT_FALSE(lines_.Has("not logged")) << lines_.All();
}

// A spill line keeps the call's log key; a line of an earlier version
// ("call1", no key) still reads, without one.
TEST(SpillLines, KeepTheLogKeyAndEarlierLinesStillRead) {
    CallRecord call = WithMessage("555\t%1", "/m/a b.wav");
    call.logKey = "5eed-7";
    const std::string line = EncodeCall(call);
    const auto back = DecodeCall(line);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->logKey, "5eed-7");
    EXPECT_EQ(back->callerNumber, call.callerNumber);
    EXPECT_EQ(back->voiceMailFiles, call.voiceMailFiles);

    const std::string earlier = "call1" + line.substr(5, line.rfind('\t') - 5);
    const auto old = DecodeCall(earlier);
    ASSERT_TRUE(old) << earlier;
    EXPECT_EQ(old->logKey, "");
    EXPECT_EQ(old->callerNumber, call.callerNumber);
    EXPECT_FALSE(DecodeCall("call1" + line.substr(5))) << "a key on a call1 line";
}

// Every queued call gets a key of its own; a later writer's keys differ.
TEST_F(Writer, EachCallGetsALogKeyOfItsOwn) {
    std::set<std::string> keys;
    for (int run = 0; run < 2; ++run) {
        CallLogWriter writer(Settings(), lines_.Sink());
        for (int i = 0; i < 3; ++i)
            writer.CallEnded(WithMessage(std::to_string(i), ""));
        writer.Flush();
        const auto recent = writer.Recent(); // newest first, then the earlier run's as read back
        ASSERT_GE(recent.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i)
            keys.insert(recent[i].record.logKey);
    }
    EXPECT_EQ(keys.size(), 6u);
    EXPECT_EQ(keys.count(""), 0u);
}

// The console blocks SIGTERM in all its threads; the command starts with no
// signal blocked, in a group of its own. One that ignores SIGTERM and
// starts a child is killed with its child after the grace period.
TEST_F(Writer, ACommandThatIgnoresTermIsKilledWithItsChildren) {
    const std::string command = Script(
        "stubborn.sh",
        "#!/bin/sh\n"
        "while read -r l; do case $l in SigBlk*) echo \"$l\";; esac; done </proc/$$/status >\"$0.mask\"\n"
        "trap '' TERM\n"
        "sleep 1000 &\n"
        "echo $! > \"$0.child\"\n"
        "wait; wait\n");
    sigset_t stop, old;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop, &old);
    auto writer = std::make_unique<CallLogWriter>(Settings(command), lines_.Sink());
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    writer->CallEnded(WithMessage("555", "/m/x.wav"));
    ASSERT_TRUE(WaitFor([&] { return !home_.Get("stubborn.sh.child").empty(); }));
    const pid_t child = std::stoi(home_.Get("stubborn.sh.child"));
    ASSERT_TRUE(WaitFor([&] { return lines_.Has("was stopped after 300 ms"); })) << lines_.All();
    EXPECT_TRUE(WaitFor([&] { return kill(child, 0) != 0; })) << "the child outlived its command";
    writer.reset();
    EXPECT_EQ(home_.Get("stubborn.sh.mask"), "SigBlk:\t0000000000000000\n");
}

// A stopping console ends a running command (its group) instead of waiting
// for its limit; what a command prints goes to the log, bounded.
TEST_F(Writer, CommandsStopWithTheConsoleAndTheirOutputIsBounded) {
    const std::string command =
        Script("chatty.sh", "#!/bin/sh\nfor i in $(seq 1 50); do echo \"line $i\"; done\nexec sleep 1000\n");
    CallLogSettings settings = Settings(command);
    settings.commandLimit = std::chrono::hours(1);
    {
        CallLogWriter writer(settings, lines_.Sink());
        writer.CallEnded(WithMessage("555", "/m/x.wav"));
        ASSERT_TRUE(WaitFor([&] { return lines_.Has("for /m/x.wav: line 20"); })) << lines_.All();
    }
    EXPECT_TRUE(lines_.Has("was stopped: the console stops")) << lines_.All();
    EXPECT_FALSE(lines_.Has("line 21")) << lines_.All();
    EXPECT_TRUE(lines_.Has("30 more lines not logged")) << lines_.All();
}

// The writer's start reconciles the messages folder with the log: a message
// a killed console left without a row gets one, counts as new and has its
// header brought up to its length; a row whose file is gone is marked.
TEST_F(Writer, StartReconcilesTheMessagesFolder) {
    const auto header = lc::audio::AdpcmWaveHeader(0, false);
    CallLogSettings settings = Settings();
    settings.messagesFolder = home_.File("messages/");
    {
        CallLogWriter writer(settings, lines_.Sink());
        home_.Put("messages/gone.wav", "");
        writer.CallEnded(WithMessage("556", home_.File("messages/gone.wav")));
        writer.Flush();
    }
    std::filesystem::remove(home_.File("messages/gone.wav"));
    home_.Put("messages/5551231230120000.wav",
              std::string(header.begin(), header.end()) + std::string(3 * 256 + 100, '\x11'));
    CallLogWriter writer(settings, lines_.Sink());
    EXPECT_EQ(writer.NewMessages(), 1);
    EXPECT_TRUE(lines_.Has("1 messages in " + settings.messagesFolder + " had no row")) << lines_.All();
    EXPECT_TRUE(lines_.Has("the files of 1 messages are gone")) << lines_.All();
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].message, MessageState::Missing);
    EXPECT_EQ(rows[1].record.ending, kEndConsoleStopped);
    EXPECT_EQ(rows[1].record.callerNumber, "555123");
    EXPECT_EQ(rows[1].record.line, 0);
    EXPECT_EQ(rows[1].message, MessageState::New);
    const std::string bytes = home_.Get("messages/5551231230120000.wav");
    lc::audio::WaveInfo info;
    const lc::audio::MemoryReader reader(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_EQ(lc::audio::ParseWave(reader, info), lc::audio::WaveParse::Ok);
    EXPECT_EQ(info.dataSize, 3u * 256);
    EXPECT_EQ(bytes.size(), 60u + 3 * 256);
}

} // namespace
} // namespace ivr::test
