// CallLogWriter: the console's call log worker. It takes each finished call
// from the call logic, writes it to the call log on a thread of its own, runs
// the new-message command for every message left, and keeps the recent calls
// and the count of new messages for the window.
//
// Threads: CallEnded is called on EventWorker (with the call lock held): it
// copies the record into a bounded queue and returns at once. MessageSeen,
// Recent and NewMessages may be called from any thread. The observer is told
// on the writer thread, with no lock of the writer held.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "call_log_db.h"
#include "call_record.h"

namespace ivr {

class CallLogObserver {
  public:
    virtual ~CallLogObserver() = default;
    virtual void CallLogged(const StoredCall& call) = 0;
    virtual void NewMessagesChanged(int count) = 0;
};

// Days the call log keeps a call by default ("Call_Log_Days").
inline constexpr int kDefaultCallLogDays = 400;

struct CallLogSettings {
    std::string databasePath;           // "<program folder>calls.db"
    std::string messagesFolder;         // REC_MSG_SAVE_PATH, "" or ending in '/'
    std::string newMessageCommand;      // program run for each new message; empty for none
    int keepDays = kDefaultCallLogDays; // calls older than this are deleted (not while their message is
                                        // kept); 0 keeps all
    int heardMessageDays = 0;           // heard messages older than this are deleted; 0 keeps them
    std::chrono::milliseconds commandLimit{std::chrono::seconds(30)}; // then the command is killed
};

class CallLogWriter : public CallRecordSink {
  public:
    static constexpr std::size_t kQueueLimit = 1024; // finished calls waiting to be written
    static constexpr int kRecentCalls = 50;

    using Log = std::function<void(const std::string& line)>;
    // Opens the log and starts the writer thread; a log that cannot be opened
    // is reported through `log` and calls are then only kept in memory.
    CallLogWriter(CallLogSettings settings, Log log);
    // Writes what is queued, waits for running commands up to their limit,
    // joins the thread.
    ~CallLogWriter() override;
    CallLogWriter(const CallLogWriter&) = delete;
    CallLogWriter& operator=(const CallLogWriter&) = delete;

    // Before the first call ends.
    void SetObserver(CallLogObserver* observer) { observer_ = observer; }

    void CallEnded(const CallRecord& record) override;
    // The operator played or deleted the message at `path`.
    void MessageSeen(const std::string& path);
    std::vector<StoredCall> Recent() const; // newest first
    int NewMessages() const;
    // Blocks until everything queued so far is written (tests, shutdown).
    void Flush();

  private:
    struct Job {
        enum class Kind { Call, Seen } kind;
        CallRecord record;
        std::string path;
    };
    struct Child {
        pid_t pid;
        std::string path;
        std::chrono::steady_clock::time_point deadline;
    };
    void Run();
    void Write(Job& job);
    void RunCommand(const CallRecord& record, const std::string& message);
    void ReapChildren(bool waitAll);
    void Purge();
    void PublishNewMessages();

    const CallLogSettings settings_;
    const Log log_;
    std::unique_ptr<CallLogDb> db_; // writer thread only, after construction
    CallLogObserver* observer_ = nullptr;
    std::vector<Child> children_; // writer thread only
    std::chrono::steady_clock::time_point lastPurge_{};

    mutable std::mutex mutex_; // guards the fields below
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> queue_;
    bool busy_ = false;
    bool stop_ = false;
    uint64_t dropped_ = 0;
    std::deque<StoredCall> recent_;
    int newMessages_ = 0;
    int64_t nextMemoryId_ = -1; // ids of calls the log could not take

    std::thread thread_;
};

} // namespace ivr
