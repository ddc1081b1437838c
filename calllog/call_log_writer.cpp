// SPDX-License-Identifier: Apache-2.0
#include "call_log_writer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>

#include "call_log_print.h"
#include "call_log_target.h"
#include "message_reconcile.h"

namespace ivr {

namespace {
using SteadyClock = std::chrono::steady_clock;
// This is the longest the writer thread sleeps. Each wake also polls the running commands and
// checks whether a retry, a purge or a refresh is due, so those timers are kept only to about a
// tenth of a second.
constexpr auto kReapPeriod = std::chrono::milliseconds(100);
constexpr auto kPurgePeriod = std::chrono::hours(24);
// One day is 86,400,000 ms. The 64-bit type matters where this is multiplied by a number of days:
// 400 days are 34,560,000,000 ms, which does not fit in 32 bits.
constexpr int64_t kDayMs = 24LL * 3600 * 1000;

int64_t NowUtcMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

CallLogTarget Target(const CallLogSettings& s) {
    return {s.databasePath, s.messagesFolder, s.url, s.passwordFile, s.serverId};
}

int MessageCount(const CallRecord& record) {
    return static_cast<int>(record.voiceMailFiles.size());
}

// 64 random bits as hex and a dash: the log keys of one writer.
std::string RandomKeyPrefix() {
    std::random_device random;
    // Each draw gives 32 bits. The first is widened before the shift, since shifting a 32-bit
    // value by 32 is undefined.
    const uint64_t bits = (static_cast<uint64_t>(random()) << 32) ^ random();
    // Room for 16 hex digits, the dash and the closing zero: 18 bytes.
    char text[20];
    std::snprintf(text, sizeof text, "%016llx-", static_cast<unsigned long long>(bits));
    return text;
}
} // namespace

// The thread starts last, so everything before it may touch the writer-thread fields from the
// constructing thread. The observer is not set yet, so whatever OpenStore publishes here reaches
// nobody; a window reads Recent and NewMessages for its first picture.
CallLogWriter::CallLogWriter(CallLogSettings settings, Log log)
    : settings_(std::move(settings)), name_(CallLogName(Target(settings_))), log_(std::move(log)),
      spill_(settings_.databasePath + ".pending"),
      hook_(settings_.newMessageCommand, MessageHook::Limits{settings_.commandLimit, settings_.commandGrace},
            log_),
      keyPrefix_(RandomKeyPrefix()) {
    int damaged = 0;
    std::string error;
    // Calls left by an earlier run count as pending from the start, because Logged takes their
    // messages off pendingMessages_ again when DrainSpill writes them. A missing file loads as an
    // empty list and leaves spillPending_ false.
    if (const auto kept = spill_.Load(damaged, error); kept && !kept->empty()) {
        spillPending_ = true;
        for (const CallRecord& r : *kept)
            pendingMessages_ += MessageCount(r);
    }
    OpenStore();
    thread_ = std::thread([this] { Run(); });
}

// Run makes one more full pass after it sees stop_, which writes or spills the queue. The join
// comes before the members go away, since that pass still uses them.
CallLogWriter::~CallLogWriter() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

// When the queue is full the call is only counted here; Run logs the number, so the caller, which
// holds the call lock, never waits for a log line. The limit counts heard marks too, though
// MessageSeen itself is not held to it.
void CallLogWriter::CallEnded(const CallRecord& record) {
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= kQueueLimit) {
            ++dropped_;
            return;
        }
        queue_.push_back(Job{Job::Kind::Call, record, {}, false, false, SteadyClock::now()});
        // The key goes to the queued copy, before the first try to write it, so every retry of
        // this row and its line in the spill file carry the same key.
        GiveLogKey(queue_.back().record);
    }
    wake_.notify_one();
}

// A key already present is kept: a call read back from the spill file may have been tried under it
// before. The first key of a writer ends in "-1".
void CallLogWriter::GiveLogKey(CallRecord& record) {
    if (record.logKey.empty())
        record.logKey = keyPrefix_ + std::to_string(++keySequence_);
}

void CallLogWriter::MessageSeen(const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(Job{Job::Kind::Seen, {}, path, true, false, SteadyClock::now()});
    }
    wake_.notify_one();
}

std::vector<StoredCall> CallLogWriter::Recent() const {
    std::lock_guard lock(mutex_);
    return {recent_.begin(), recent_.end()};
}

int CallLogWriter::NewMessages() const {
    std::lock_guard lock(mutex_);
    return storedNewMessages_ + pendingMessages_;
}

// A waiting head counts as done, since otherwise a log that stays locked would block the caller
// for as long as it is locked. busy_ covers the job that is out of the queue while it is being
// written.
void CallLogWriter::Flush() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return (queue_.empty() || waiting_) && !busy_; });
}

// Called from the constructor, and from Run while the state is Locked. A busy log becomes Locked
// and is tried again after retryPeriod; any other failure becomes Unusable, which nothing here
// leaves again.
void CallLogWriter::OpenStore() {
    CallLogOpen opened;
    auto db = OpenCallLog(Target(settings_), opened);
    if (!opened.notice.empty())
        log_(opened.notice);
    if (!db) {
        // The state before this try. It starts as Unusable, so the first busy answer is logged and
        // the following retries, which find Locked, stay silent.
        const bool first = state_ != StoreState::Locked;
        state_ = opened.busy ? StoreState::Locked : StoreState::Unusable;
        retryAt_ = SteadyClock::now() + settings_.retryPeriod;
        if (state_ == StoreState::Unusable)
            log_(opened.error + "; calls are not logged");
        else if (first)
            log_(opened.error + "; calls wait, the log is opened again every " +
                 std::to_string(settings_.retryPeriod.count()) + " ms");
        return;
    }
    store_ = std::move(db);
    state_ = StoreState::Open;
    Purge();
    const auto calls = ReadRecent();
    Reconcile();
    {
        std::lock_guard lock(mutex_);
        if (calls)
            recent_.assign(calls->begin(), calls->end());
    }
    PublishNewMessages(); // a log opened late may bring messages found on its start
}

// Recordings of calls that still wait have a file but no row. Reconcile passes these paths along
// so that they can be told from recordings no call accounts for. Heard marks in the queue hold an
// empty record and add nothing.
std::set<std::string> CallLogWriter::PendingMessages() {
    std::set<std::string> paths;
    int damaged = 0;
    std::string ignored;
    if (const auto kept = spill_.Load(damaged, ignored))
        for (const CallRecord& r : *kept)
            paths.insert(r.voiceMailFiles.begin(), r.voiceMailFiles.end());
    std::lock_guard lock(mutex_);
    for (const Job& job : queue_)
        paths.insert(job.record.voiceMailFiles.begin(), job.record.voiceMailFiles.end());
    return paths;
}

void CallLogWriter::Reconcile() {
    // An empty folder for a shared log: a file without a row there may belong to another server,
    // so only missing files are looked for.
    const std::string folder = store_->Shared() ? std::string() : settings_.messagesFolder;
    const Reconciled r = ReconcileMessages(*store_, folder, PendingMessages(), log_);
    if (r.found > 0)
        log_("call log: " + std::to_string(r.found) + " messages in " + settings_.messagesFolder +
             " had no row (the console stopped while they were recorded): logged as new, " +
             std::to_string(r.repaired) + " headers brought up to their files' length");
    if (r.missing > 0)
        log_("call log: the files of " + std::to_string(r.missing) + " messages are gone: marked missing");
}

// One pass reopens a locked log, writes the queue, spills what is refused, then does the timed
// work. The mutex is released for all of that, so CallEnded is not held up by the disk, the
// network or an observer.
void CallLogWriter::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // While the head waits for a retry, new jobs do not end the sleep; the timeout does.
        // Without the waiting_ test a non-empty queue would make this loop spin.
        wake_.wait_for(lock, kReapPeriod, [&] { return stop_ || (!queue_.empty() && !waiting_); });
        if (dropped_) {
            const uint64_t n = dropped_;
            dropped_ = 0;
            lock.unlock();
            log_("call log: " + std::to_string(n) + " calls not logged: the queue and " + spill_.Path() +
                 " are full");
            lock.lock();
        }
        // Read once under the lock, so the whole pass acts on one answer. A stop requested during
        // a pass gets a further pass of its own, which spills everything the log refuses.
        const bool stopping = stop_;
        lock.unlock();
        if (state_ == StoreState::Locked && SteadyClock::now() >= retryAt_)
            OpenStore();
        if (!WriteQueued())
            SpillQueue(stopping);
        hook_.Poll();
        if (!stopping && state_ == StoreState::Open && SteadyClock::now() - lastPurge_ > kPurgePeriod)
            Purge();
        if (!stopping)
            RefreshShared();
        lock.lock();
        // Flush is woken after each pass, with the lock held, so it sees queue_, waiting_ and
        // busy_ as the pass left them.
        idle_.notify_all();
        if (stopping)
            break;
    }
    lock.unlock();
    if (spillPending_)
        log_("call log: calls wait in " + spill_.Path() + " until the log takes them (on the next start)");
    hook_.Stop(kStopWait);
}

// True when the queue is empty; false when the log refused a row (it waits
// at the head of the queue, or in the spill file).
bool CallLogWriter::WriteQueued() {
    // Within the retry delay the log is not touched at all. False still goes back when calls wait,
    // so that Run can spill them if they pass kSpillMark or the console stops.
    if (refusing_ && SteadyClock::now() < retryAt_) {
        std::lock_guard lock(mutex_);
        waiting_ = !queue_.empty();
        return queue_.empty();
    }
    // The spill file holds calls older than those in the queue, so it is emptied first to keep the
    // rows in order. If it cannot be emptied, the queue is not tried either.
    if (spillPending_ && state_ == StoreState::Open && !DrainSpill()) {
        std::lock_guard lock(mutex_);
        waiting_ = !queue_.empty();
        return false;
    }
    for (;;) {
        Job job;
        {
            std::lock_guard lock(mutex_);
            waiting_ = false;
            if (queue_.empty())
                break;
            // The job leaves the queue and busy_ is set under the same lock. Otherwise Flush could
            // see an empty queue and return while the job is still being written.
            job = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
        }
        const bool written = WriteOne(job);
        std::lock_guard lock(mutex_);
        busy_ = false;
        if (!written) {
            // Back to the front, ahead of calls that came in during the try, so the order stays.
            queue_.push_front(std::move(job));
            waiting_ = true;
            return false;
        }
    }
    CaughtUp();
    return true;
}

// True means the job is finished with, not that a row exists; false puts it back at the head.
// Before the row of a call is tried, Announce counts its messages.
bool CallLogWriter::WriteOne(Job& job) {
    std::string error;
    if (job.kind == Job::Kind::Seen) {
        // With an unusable log there is nothing to mark and the job ends; with a locked one it
        // waits.
        if (state_ != StoreState::Open)
            return state_ == StoreState::Unusable;
        const StoreResult result = store_->MarkMessageSeen(job.path, error);
        // Only a busy log makes the mark wait. A failed one is logged and let go, so that it
        // cannot hold up the calls behind it.
        if (result == StoreResult::Busy) {
            Refused("the heard mark of " + job.path, error);
            return false;
        }
        if (result == StoreResult::Failed)
            log_("call log " + name_ + ": " + error);
        PublishNewMessages();
        return true;
    }
    Announce(job);
    if (state_ == StoreState::Unusable) {
        StoredCall stored{0, std::move(job.record), MessageState::None, settings_.serverId};
        {
            std::lock_guard lock(mutex_);
            // Ids made up in memory run -1, -2, -3 and so on, which keeps them distinct from one
            // another in recent_.
            stored.id = nextMemoryId_--;
            recent_.push_front(stored);
            if (recent_.size() > static_cast<std::size_t>(kRecentCalls))
                recent_.pop_back();
            // There is no stored count to read in this state, so the messages are added here by
            // hand; PublishNewMessages then leaves the number as it is.
            storedNewMessages_ += MessageCount(stored.record);
        }
        if (observer_)
            observer_->CallLogged(stored);
        if (!stored.record.voiceMailFiles.empty())
            PublishNewMessages();
        return true;
    }
    int64_t id = 0;
    // The state is tested first because store_ is null while the log is locked. Any result but Ok
    // makes the call wait, unlike a heard mark.
    if (state_ == StoreState::Locked || store_->Insert(job.record, id, error) != StoreResult::Ok) {
        // A locked log has its own retry time and log line in OpenStore, so Refused is only for an
        // open one.
        if (state_ == StoreState::Open)
            Refused("the call on line " + std::to_string(job.record.line), error);
        if (!job.refused && !job.record.voiceMailFiles.empty())
            PublishNewMessages();
        job.refused = true;
        return false;
    }
    return Logged(job.record, id, job.refused, job.queued);
}

// The one path for a written row, from the queue or from the spill file. Its messages leave
// pendingMessages_ because the store's own count now holds them; without that they would be
// counted twice. It returns true so that WriteOne can pass the result on.
bool CallLogWriter::Logged(const CallRecord& record, int64_t id, bool refused,
                           SteadyClock::time_point queued) {
    const StoredCall stored{id, record,
                            record.voiceMailFiles.empty() ? MessageState::None : MessageState::New,
                            settings_.serverId};
    {
        std::lock_guard lock(mutex_);
        pendingMessages_ -= MessageCount(record);
        recent_.push_front(stored);
        if (recent_.size() > static_cast<std::size_t>(kRecentCalls))
            recent_.pop_back();
    }
    if (refused) {
        ++late_;
        longestWait_ = std::max(
            longestWait_, std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - queued));
    }
    refusing_ = false;
    if (observer_)
        observer_->CallLogged(stored);
    if (!record.voiceMailFiles.empty())
        PublishNewMessages();
    return true;
}

// Logs only the first refusal of a run. Logged clears refusing_ when a call is written, and the
// next refusal is logged again.
void CallLogWriter::Refused(const std::string& what, const std::string& error) {
    if (!refusing_)
        log_("call log " + name_ + ": " + what + " waits: " + error + "; tried again every " +
             std::to_string(settings_.retryPeriod.count()) + " ms");
    refusing_ = true;
    retryAt_ = SteadyClock::now() + settings_.retryPeriod;
}

// Waits until the spill file is empty too, so one line covers the whole delay. The wait is rounded
// to the nearest second: 3,400 ms gives 3 and 3,500 ms gives 4.
void CallLogWriter::CaughtUp() {
    if (late_ == 0 || spillPending_)
        return;
    log_("call log " + name_ + ": " + std::to_string(late_) + " calls written late, the longest after " +
         std::to_string((longestWait_.count() + 500) / 1000) + " s");
    late_ = 0;
    longestWait_ = std::chrono::milliseconds(0);
}

// The messages of a call are counted and announced once, when the call is
// first tried: a message is on disk whether or not its row is. The count is
// published once the row is written, or refused.
void CallLogWriter::Announce(Job& job) {
    if (job.announced)
        return;
    job.announced = true;
    const CallRecord& r = job.record;
    if (r.voiceMailFiles.empty())
        return;
    if (!settings_.newMessageCommand.empty())
        for (const std::string& message : r.voiceMailFiles)
            hook_.Start(message, {message, r.callerNumber, IsoUtc(r.endUtcMs)});
    // WriteOne adds the messages to storedNewMessages_ in this state, so they must not be pending
    // as well.
    if (state_ == StoreState::Unusable)
        return;
    std::lock_guard lock(mutex_);
    pendingMessages_ += MessageCount(r);
}

// Writes the spill file's calls in order; true once it is empty.
bool CallLogWriter::DrainSpill() {
    int damaged = 0;
    std::string error;
    auto calls = spill_.Load(damaged, error);
    if (!calls) {
        log_("call log: the calls kept in " + error + " cannot be read; they stay there");
        // Cleared so that an unreadable file does not keep the queue from being written.
        spillPending_ = false;
        return true;
    }
    if (damaged > 0)
        log_("call log: " + std::to_string(damaged) + " damaged lines of " + spill_.Path() + " skipped");
    {
        std::lock_guard lock(mutex_); // calls kept by an earlier version have no key yet
        for (CallRecord& call : *calls)
            GiveLogKey(call);
    }
    std::size_t done = 0;
    for (; done < calls->size(); ++done) {
        int64_t id = 0;
        if (store_->Insert((*calls)[done], id, error) != StoreResult::Ok) {
            Refused("the calls kept in " + spill_.Path(), error);
            break;
        }
        // The file does not hold when a call was queued, so these rows count as late but add
        // nothing to the longest wait.
        Logged((*calls)[done], id, true, SteadyClock::now());
    }
    // `done` is the index of the first call not written: if the third of five is refused, it is 2
    // and the last three are kept. They go back with their keys, including any given just above.
    const std::vector<CallRecord> rest(calls->begin() + static_cast<std::ptrdiff_t>(done), calls->end());
    if (!spill_.Replace(rest, error))
        log_("call log: " + error);
    spillPending_ = !rest.empty();
    return rest.empty();
}

// The calls waiting in memory go to the spill file once there are more than
// kSpillMark of them, or all at a stop.
void CallLogWriter::SpillQueue(bool everything) {
    std::vector<Job> calls;
    {
        std::lock_guard lock(mutex_);
        const auto waiting = static_cast<std::size_t>(std::count_if(
            queue_.begin(), queue_.end(), [](const Job& j) { return j.kind == Job::Kind::Call; }));
        // A call count of 512 stays in memory; at 513 all of them go to the file, not only the one
        // above the mark.
        if (waiting == 0 || (!everything && waiting <= kSpillMark))
            return;
        std::deque<Job> kept;
        for (Job& job : queue_)
            (job.kind == Job::Kind::Call ? calls.emplace_back(std::move(job))
                                         : kept.emplace_back(std::move(job)));
        queue_ = std::move(kept);
    }
    std::string error;
    uint64_t lost = 0;
    int lostMessages = 0;
    for (Job& job : calls) {
        // Must come before the append. The file does not store the announced flag, and DrainSpill
        // does not call Announce, so a call spilled without this would never have its command run
        // or its messages counted.
        Announce(job);
        if (spill_.Append(job.record, error)) {
            spillPending_ = true;
        } else {
            ++lost;
            lostMessages += state_ == StoreState::Unusable ? 0 : MessageCount(job.record);
        }
    }
    if (lost > 0) {
        std::lock_guard lock(mutex_);
        // Run logs these on its next pass with the calls dropped at the queue. Their messages
        // leave the pending count, since no row will follow.
        dropped_ += lost;
        pendingMessages_ -= lostMessages;
    }
    PublishNewMessages();
    if (lost > 0)
        log_("call log: " + error);
}

// A negative number means there is no count to take, and the last known one stays. The observer is
// called after the lock is released, so it may call Recent or NewMessages itself.
void CallLogWriter::PublishNewMessages() {
    const int stored = state_ == StoreState::Open ? store_->NewMessages() : -1;
    int count;
    {
        std::lock_guard lock(mutex_);
        if (stored >= 0)
            storedNewMessages_ = stored;
        count = storedNewMessages_ + pendingMessages_;
    }
    if (observer_)
        observer_->NewMessagesChanged(count);
}

std::optional<std::vector<StoredCall>> CallLogWriter::ReadRecent() {
    std::string ignored;
    CallQuery recent;
    recent.limit = kRecentCalls;
    recent.newestFirst = true;
    return store_->Query(recent, ignored);
}

void CallLogWriter::RefreshShared() {
    if (state_ != StoreState::Open || !store_->Shared() || SteadyClock::now() < refreshAt_)
        return;
    refreshAt_ = SteadyClock::now() + settings_.sharedRefreshPeriod;
    const int stored = store_->NewMessages();
    const auto calls = ReadRecent();
    bool countChanged, recentChanged = false;
    {
        std::lock_guard lock(mutex_);
        // Only compared here; PublishNewMessages asks the store again and sets the field.
        countChanged = stored >= 0 && stored != storedNewMessages_;
        if (calls) {
            // The id and the message state are enough to notice a new row or a mark made
            // elsewhere. Lists of different length also compare as unequal.
            const auto same = [](const StoredCall& a, const StoredCall& b) {
                return a.id == b.id && a.message == b.message;
            };
            recentChanged = !std::equal(calls->begin(), calls->end(), recent_.begin(), recent_.end(), same);
            if (recentChanged)
                recent_.assign(calls->begin(), calls->end());
        }
    }
    if (countChanged)
        PublishNewMessages();
    if (recentChanged && observer_)
        observer_->RecentChanged();
}

void CallLogWriter::Purge() {
    // Set before the work, so a purge that fails is tried again a day later and not on every pass.
    lastPurge_ = SteadyClock::now();
    if (state_ != StoreState::Open)
        return;
    std::string error;
    if (settings_.keepDays > 0 && !store_->PurgeBefore(NowUtcMs() - settings_.keepDays * kDayMs, error))
        log_("call log " + name_ + ": old calls not deleted: " + error);
    if (settings_.heardMessageDays <= 0)
        return;
    const auto heard = store_->HeardBefore(NowUtcMs() - settings_.heardMessageDays * kDayMs, error);
    if (!heard) {
        log_("call log " + name_ + ": old heard messages not deleted: " + error);
        return;
    }
    int removed = 0;
    for (const std::string& path : *heard) {
        std::error_code ec;
        // The file goes before the mark, so a failed delete leaves the row unmarked. A file that
        // is already gone is no error here, and its row is still marked missing.
        std::filesystem::remove(path, ec);
        if (ec)
            log_("call log: the heard message " + path + " is not deleted: " + ec.message());
        else if (store_->MarkMessageMissing(path, error))
            ++removed;
    }
    if (removed > 0)
        log_("call log: " + std::to_string(removed) + " heard messages older than " +
             std::to_string(settings_.heardMessageDays) + " days deleted");
}

} // namespace ivr
