#include "call_log_writer.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

#include "call_log_print.h"

extern char** environ;

namespace ivr {

namespace {
constexpr auto kReapPeriod = std::chrono::milliseconds(100);
constexpr auto kPurgePeriod = std::chrono::hours(1);
constexpr int64_t kDayMs = 24LL * 3600 * 1000;

int64_t NowUtcMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
} // namespace

CallLogWriter::CallLogWriter(CallLogSettings settings, Log log)
    : settings_(std::move(settings)), log_(std::move(log)) {
    CallLogOpen opened;
    db_ = CallLogDb::Open(settings_.databasePath, settings_.messagesFolder, opened);
    if (!opened.notice.empty())
        log_(opened.notice);
    if (!db_) {
        log_(opened.error + "; calls are not logged");
    } else {
        Purge();
        std::string ignored;
        if (auto calls = db_->Query(CallQuery{0, 0, kRecentCalls, true}, ignored))
            recent_.assign(calls->begin(), calls->end());
        newMessages_ = std::max(0, db_->NewMessages());
    }
    thread_ = std::thread([this] { Run(); });
}

CallLogWriter::~CallLogWriter() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void CallLogWriter::CallEnded(const CallRecord& record) {
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= kQueueLimit) {
            ++dropped_;
            return;
        }
        queue_.push_back(Job{Job::Kind::Call, record, {}});
    }
    wake_.notify_one();
}

void CallLogWriter::MessageSeen(const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(Job{Job::Kind::Seen, {}, path});
    }
    wake_.notify_one();
}

std::vector<StoredCall> CallLogWriter::Recent() const {
    std::lock_guard lock(mutex_);
    return {recent_.begin(), recent_.end()};
}

int CallLogWriter::NewMessages() const {
    std::lock_guard lock(mutex_);
    return newMessages_;
}

void CallLogWriter::Flush() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return queue_.empty() && !busy_; });
}

void CallLogWriter::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait_for(lock, kReapPeriod, [&] { return stop_ || !queue_.empty(); });
        if (dropped_) {
            const uint64_t n = dropped_;
            dropped_ = 0;
            lock.unlock();
            log_("call log queue full: " + std::to_string(n) + " calls not logged");
            lock.lock();
        }
        while (!queue_.empty()) {
            Job job = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            lock.unlock();
            Write(job);
            lock.lock();
            busy_ = false;
        }
        idle_.notify_all();
        const bool stopping = stop_;
        lock.unlock();
        ReapChildren(stopping);
        if (!stopping && std::chrono::steady_clock::now() - lastPurge_ > kPurgePeriod)
            Purge();
        lock.lock();
        if (stopping)
            return;
    }
}

void CallLogWriter::Write(Job& job) {
    std::string error;
    if (job.kind == Job::Kind::Seen) {
        if (db_ && db_->MarkMessageSeen(job.path, error) != StoreResult::Ok)
            log_("call log " + settings_.databasePath + ": " + error);
        PublishNewMessages();
        return;
    }
    StoredCall stored{0, std::move(job.record), MessageState::None};
    if (db_ && db_->Insert(stored.record, stored.id, error) != StoreResult::Ok) {
        log_("call log " + settings_.databasePath + ": the call on line " +
             std::to_string(stored.record.line) + " is not logged: " + error);
        stored.id = 0;
    }
    {
        std::lock_guard lock(mutex_);
        if (stored.id == 0)
            stored.id = nextMemoryId_--;
        recent_.push_front(stored);
        if (recent_.size() > static_cast<std::size_t>(kRecentCalls))
            recent_.pop_back();
        if (!db_)
            newMessages_ += static_cast<int>(stored.record.voiceMailFiles.size());
    }
    for (const std::string& message : stored.record.voiceMailFiles)
        RunCommand(stored.record, message);
    if (observer_)
        observer_->CallLogged(stored);
    if (!stored.record.voiceMailFiles.empty())
        PublishNewMessages();
}

void CallLogWriter::PublishNewMessages() {
    int count;
    {
        std::lock_guard lock(mutex_);
        if (db_) {
            const int n = db_->NewMessages();
            if (n >= 0)
                newMessages_ = n;
        }
        count = newMessages_;
    }
    if (observer_)
        observer_->NewMessagesChanged(count);
}

// The command gets the message's path, the caller number and the call's end
// time as three arguments of their own: no shell sees the caller's texts.
void CallLogWriter::RunCommand(const CallRecord& record, const std::string& message) {
    if (settings_.newMessageCommand.empty())
        return;
    const std::string time = IsoUtc(record.endUtcMs);
    std::vector<std::string> args = {settings_.newMessageCommand, message, record.callerNumber, time};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc =
        posix_spawn(&pid, settings_.newMessageCommand.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        log_("New_Message_Command " + settings_.newMessageCommand + " did not start: " + std::strerror(rc));
        return;
    }
    children_.push_back(Child{pid, message, std::chrono::steady_clock::now() + settings_.commandLimit});
}

void CallLogWriter::ReapChildren(bool waitAll) {
    while (!children_.empty()) {
        for (auto it = children_.begin(); it != children_.end();) {
            int status = 0;
            const pid_t done = waitpid(it->pid, &status, WNOHANG);
            const bool late = std::chrono::steady_clock::now() > it->deadline;
            if (done == 0 && !late) {
                ++it;
                continue;
            }
            const std::string what =
                "New_Message_Command " + settings_.newMessageCommand + " for " + it->path;
            if (done == 0) {
                kill(it->pid, SIGKILL);
                waitpid(it->pid, &status, 0);
                log_(what + " was stopped after " + std::to_string(settings_.commandLimit.count()) + " ms");
            } else if (done < 0) {
                log_(what + ": " + std::strerror(errno));
            } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
                log_(what + " failed with exit status " + std::to_string(WEXITSTATUS(status)));
            } else if (WIFSIGNALED(status)) {
                log_(what + " ended by signal " + std::to_string(WTERMSIG(status)));
            }
            it = children_.erase(it);
        }
        if (!waitAll)
            return;
        if (!children_.empty())
            std::this_thread::sleep_for(kReapPeriod);
    }
}

void CallLogWriter::Purge() {
    lastPurge_ = std::chrono::steady_clock::now();
    if (!db_ || settings_.keepDays <= 0)
        return;
    std::string error;
    if (!db_->PurgeBefore(NowUtcMs() - settings_.keepDays * kDayMs, error))
        log_("call log " + settings_.databasePath + ": old calls not deleted: " + error);
}

} // namespace ivr
