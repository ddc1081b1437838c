// SPDX-License-Identifier: Apache-2.0
// CallLogWriter: the console's call log worker. It takes each finished call
// from the call logic, writes it to the call log on a thread of its own, runs
// the new-message command for every message left, and keeps the recent calls
// and the count of new messages for the window.
//
// Nothing is lost to a busy log: a row the log refuses (another program
// holds its write lock, a full disk) stays first in the queue and is tried
// again every kRetryPeriod; the log says when the rows are written late.
// While the log refuses rows and more than kSpillMark calls wait, they go to
// a spill file beside the log (CallSpill), which also keeps them across a
// stop and is written first on the next start. Only when that file is full
// too is a call dropped, and the count logged. Message waiting counts the
// messages of waiting calls.
//
// Each queued call gets a log key (CallRecord::logKey): this writer's random
// prefix and a sequence number. A shared log keeps one row per key, so a row
// whose commit went through but whose reply was lost is not written twice
// when it is tried again.
//
// On start, once the log opens (a log locked at start is opened again every
// kRetryPeriod), the messages folder is reconciled with it
// (message_reconcile.h); a log shared by several servers (call_log_target.h)
// only marks this server's missing messages, since a file without a row there
// may be another server's message being recorded. The count of new messages
// and the recent calls of a shared log are read again every
// sharedRefreshPeriod, so a message left on one server, or heard on another,
// shows on every server, and so do the other servers' calls. Once a day calls
// older than keepDays are deleted, and heard messages older than
// heardMessageDays when that is set.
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
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "call_log_store.h"
#include "call_record.h"
#include "call_spill.h"
#include "message_hook.h"

namespace ivr {

class CallLogObserver {
  public:
    virtual ~CallLogObserver() = default;
    virtual void CallLogged(const StoredCall& call) = 0;
    virtual void NewMessagesChanged(int count) = 0;
    // The recent calls changed other than by a call of this console: a
    // shared log's, read again, holds other servers' calls or marks.
    virtual void RecentChanged() {}
};

// Days the call log keeps a call by default ("Call_Log_Days").
inline constexpr int kDefaultCallLogDays = 400;

struct CallLogSettings {
    std::string databasePath;      // "<program folder>calls.db"
    std::string messagesFolder;    // REC_MSG_SAVE_PATH, "" or ending in '/'
    std::string url;               // a shared PostgreSQL log (call_log_target.h); empty for databasePath
    std::string passwordFile;      // the shared log's password file; empty for the service credential
    std::string serverId;          // written with each row of a shared log
    std::string newMessageCommand; // program run for each new message; empty for none
    int keepDays =
        kDefaultCallLogDays;  // calls older than this go (not while their message is kept); 0 keeps all
    int heardMessageDays = 0; // heard messages older than this are deleted; 0 keeps them
    std::chrono::milliseconds commandLimit{std::chrono::seconds(30)}; // then the command's group gets SIGTERM
    std::chrono::milliseconds commandGrace{std::chrono::seconds(2)};  // then SIGKILL
    std::chrono::milliseconds retryPeriod{std::chrono::seconds(1)}; // a refused row is tried again after this
    // A shared log's count of new messages and recent calls are read again
    // this often (others' calls, messages and marks).
    std::chrono::milliseconds sharedRefreshPeriod{std::chrono::seconds(5)};
};

class CallLogWriter : public CallRecordSink {
  public:
    static constexpr std::size_t kQueueLimit = 1024; // calls waiting in memory
    static constexpr std::size_t kSpillMark = 512;   // calls waiting on a refusing log before they spill
    static constexpr int kRecentCalls = 50;
    // A stopping console lets running commands finish for this long.
    static constexpr std::chrono::milliseconds kStopWait{2000};

    using Log = std::function<void(const std::string& line)>;
    // Opens the log and starts the writer thread; a log that cannot be used
    // is reported through `log` and calls are then only kept in memory.
    CallLogWriter(CallLogSettings settings, Log log);
    // Writes what is queued (or spills it when the log refuses it), stops
    // running commands after kStopWait, joins the thread.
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
    // Blocks until everything queued so far was tried once (written, or
    // waiting for the log to take it).
    void Flush();

  private:
    struct Job {
        enum class Kind { Call, Seen } kind;
        CallRecord record;
        std::string path;
        bool announced = false; // its messages were counted and their command run
        bool refused = false;   // the log refused it at least once
        std::chrono::steady_clock::time_point queued;
    };
    enum class StoreState { Open, Locked, Unusable };
    void Run();
    void OpenStore();
    void Reconcile();
    bool WriteQueued();
    bool WriteOne(Job& job);
    bool Logged(const CallRecord& record, int64_t id, bool refused,
                std::chrono::steady_clock::time_point queued);
    bool DrainSpill();
    void SpillQueue(bool everything);
    void Refused(const std::string& what, const std::string& error);
    void CaughtUp();
    void Announce(Job& job);
    void Purge();
    void PublishNewMessages();
    void RefreshShared();
    std::optional<std::vector<StoredCall>> ReadRecent();
    std::set<std::string> PendingMessages();
    void GiveLogKey(CallRecord& record); // with mutex_ held

    const CallLogSettings settings_;
    const std::string name_; // of the log, in log lines
    const Log log_;
    // Writer thread only, after construction:
    std::unique_ptr<CallLogStore> store_;
    StoreState state_ = StoreState::Unusable;
    CallSpill spill_;
    bool spillPending_ = false;
    MessageHook hook_;
    CallLogObserver* observer_ = nullptr;
    std::chrono::steady_clock::time_point lastPurge_{};
    std::chrono::steady_clock::time_point retryAt_{};
    std::chrono::steady_clock::time_point refreshAt_{};
    bool refusing_ = false; // the log refuses rows now
    uint64_t late_ = 0;     // rows written after a refusal, since the last report
    std::chrono::milliseconds longestWait_{0};

    mutable std::mutex mutex_; // guards the fields below
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> queue_;
    bool busy_ = false;
    bool stop_ = false;
    bool waiting_ = false; // the head of the queue waits for a retry
    uint64_t dropped_ = 0;
    std::deque<StoredCall> recent_;
    int storedNewMessages_ = 0;   // the log's count
    int pendingMessages_ = 0;     // messages of calls waiting to be written
    int64_t nextMemoryId_ = -1;   // ids of calls the log could not take
    const std::string keyPrefix_; // random, this writer's log keys begin with it
    uint64_t keySequence_ = 0;

    std::thread thread_;
};

} // namespace ivr
