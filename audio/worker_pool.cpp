// SPDX-License-Identifier: Apache-2.0
// The audio worker pool (see worker_pool.h).
#include "worker_pool.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace lc::audio {

namespace {

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void FutexWait(std::atomic<uint32_t>& word, uint32_t expected) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void FutexWake(std::atomic<uint32_t>& word, int count) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

} // namespace

std::shared_ptr<WorkerPool> WorkerPool::Acquire() {
    static std::mutex mutex;
    static std::weak_ptr<WorkerPool> current; // guarded by mutex
    std::lock_guard lock(mutex);
    std::shared_ptr<WorkerPool> pool = current.lock();
    if (!pool) {
        pool = std::make_shared<WorkerPool>(DefaultWorkers());
        current = pool;
    }
    return pool;
}

unsigned WorkerPool::DefaultWorkers() {
    return std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
}

// A worker that cannot be started leaves the pool smaller; a pool without
// any worker refuses to play or record (see workers()).
WorkerPool::WorkerPool(unsigned workers) {
    threads_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) {
        try {
            threads_.emplace_back(&WorkerPool::workerLoop, this);
        } catch (const std::system_error&) {
            break;
        }
    }
}

WorkerPool::~WorkerPool() {
    stopping_.store(true);
    word_.fetch_add(kEpochStep, std::memory_order_acq_rel);
    FutexWake(word_, static_cast<int>(threads_.size()));
    for (std::thread& t : threads_)
        t.join();
}

bool WorkerPool::enqueue(PoolTask& task) {
    uint32_t state = task.state_.load(std::memory_order_acquire);
    for (;;) {
        if (state == PoolTask::kIdle) {
            if (task.state_.compare_exchange_weak(state, PoolTask::kQueued, std::memory_order_acq_rel))
                break;
        } else if (state == PoolTask::kRunning) {
            if (task.state_.compare_exchange_weak(state, PoolTask::kRunningAskedAgain,
                                                  std::memory_order_acq_rel))
                return false; // its worker runs it once more
        } else {
            return state == PoolTask::kQueued; // queued already, perhaps posted without a wake
        }
    }
    if (queue_.Push(&task))
        return true;
    task.state_.store(PoolTask::kIdle, std::memory_order_release);
    return false;
}

void WorkerPool::schedule(PoolTask& task) {
    if (enqueue(task))
        wakeOne();
}

void WorkerPool::post(PoolTask& task, std::chrono::nanoseconds delay) {
    if (enqueue(task))
        nudge(delay);
}

void WorkerPool::nudge(std::chrono::nanoseconds delay) {
    if (queue_.LooksEmpty())
        return;
    if (NowNs() - lastWakeNs_.load(std::memory_order_relaxed) >= delay.count())
        wakeOne();
}

// The wake count changes even when nobody sleeps, so a worker between its
// last look at the queue and its futex wait does not sleep through it.
void WorkerPool::wakeOne() {
    lastWakeNs_.store(NowNs(), std::memory_order_relaxed);
    if (word_.fetch_add(kEpochStep, std::memory_order_acq_rel) & kSleeperMask)
        FutexWake(word_, 1);
}

void WorkerPool::workerLoop() {
    while (!stopping_.load(std::memory_order_acquire)) {
        if (const auto task = queue_.Pop()) {
            run(**task);
            continue;
        }
        const uint32_t seen = word_.fetch_add(1, std::memory_order_acq_rel) + 1;
        if (const auto task = queue_.Pop()) {
            word_.fetch_sub(1, std::memory_order_acq_rel);
            run(**task);
            continue;
        }
        if (!stopping_.load(std::memory_order_acquire))
            FutexWait(word_, seen);
        word_.fetch_sub(1, std::memory_order_acq_rel);
    }
}

// A task asked for again while it ran goes to the back of the queue, so a
// busy object does not keep a worker from the others.
void WorkerPool::run(PoolTask& task) {
    task.state_.store(PoolTask::kRunning, std::memory_order_release);
    runs_.fetch_add(1, std::memory_order_relaxed);
    task.run_(task.owner_);
    uint32_t state = PoolTask::kRunning;
    if (!task.state_.compare_exchange_strong(state, PoolTask::kIdle)) {
        task.state_.store(PoolTask::kQueued, std::memory_order_release);
        if (queue_.Push(&task))
            return;
        task.state_.store(PoolTask::kIdle);
    }
    // The task may be gone once it is idle: only the pool's own members are touched.
    if (quiescing_.load() > 0) {
        std::lock_guard lock(quiesceMutex_);
        quiesced_.notify_all();
    }
}

// A queued task may have been posted without a wake: the wake here makes
// sure a worker comes for it.
void WorkerPool::quiesce(PoolTask& task) {
    if (task.state_.load() == PoolTask::kIdle)
        return;
    ++quiescing_;
    wakeOne();
    {
        std::unique_lock lock(quiesceMutex_);
        quiesced_.wait(lock, [&] { return task.state_.load() == PoolTask::kIdle; });
    }
    --quiescing_;
}

} // namespace lc::audio
