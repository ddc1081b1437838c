// The call log writer: calls written off the caller's thread, the
// new-message command run with its arguments as given, the log kept in memory
// when the database cannot be used.
#include <fstream>
#include <mutex>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "call_log_writer.h"
#include "temp_home.h"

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
        return s;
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
        for (int i = 0; i < CallLogWriter::kRecentCalls + 5; ++i)
            writer.CallEnded(WithMessage(std::to_string(i), "/m/" + std::to_string(i) + ".wav"));
    }
    CallLogWriter again(Settings(), lines_.Sink());
    const auto recent = again.Recent();
    ASSERT_EQ(recent.size(), static_cast<std::size_t>(CallLogWriter::kRecentCalls));
    EXPECT_EQ(recent.front().record.callerNumber, std::to_string(CallLogWriter::kRecentCalls + 4));
    EXPECT_EQ(again.NewMessages(), CallLogWriter::kRecentCalls + 5);
}

} // namespace
} // namespace ivr::test
