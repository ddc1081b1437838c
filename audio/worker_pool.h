// SPDX-License-Identifier: Apache-2.0
// The audio worker pool: a few threads that do the file work of every
// CTDMAudio object of the process (reading prompt blocks, writing recorded
// blocks), instead of a thread per object and side.
//
// An object's side (play or record) is one PoolTask. Scheduling a task puts
// it in a lock-free queue once, however often it is asked for; a worker takes
// it, runs it, and runs it once more if it was asked for again meanwhile, so
// one task never runs on two workers at once and its work stays in order.
//
// Waking: the workers sleep on one futex word until woken (an event count:
// a wake that comes before the sleep is not lost). schedule() wakes a worker
// at once; post() wakes one only if no wake-up was given for the caller's
// delay, and a later nudge() (the tick calls it with every refill and
// recorded block) wakes one once queued work has waited that long, so the
// tick gives at most one wake-up per delay for all objects together. A
// worker stalled on a slow disk holds only its task: the next nudge wakes
// another worker for the rest of the queue. As many tasks as there are
// workers stalled at once hold up the others.
//
// Threads: schedule, post and nudge from any thread, the tick included;
// they never block and never allocate. quiesce from the task's owner only.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bounded_queue.h"

namespace lc::audio {

class PoolTask {
  public:
    using Run = void (*)(void* owner);
    // `run(owner)` is the work; it returns once nothing more is asked of it.
    PoolTask(Run run, void* owner) : run_(run), owner_(owner) {}
    PoolTask(const PoolTask&) = delete;
    PoolTask& operator=(const PoolTask&) = delete;

  private:
    friend class WorkerPool;
    static constexpr uint32_t kIdle = 0, kQueued = 1, kRunning = 2, kRunningAskedAgain = 3;
    Run run_;
    void* owner_;
    std::atomic<uint32_t> state_{kIdle};
};

class WorkerPool {
  public:
    // The process's pool, started with its first holder and stopped (its
    // workers joined) when the last holder lets go.
    static std::shared_ptr<WorkerPool> Acquire();

    explicit WorkerPool(unsigned workers);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The task runs soon on a worker, woken now if all of them sleep.
    void schedule(PoolTask& task);
    // The task is queued, and a worker woken only if none was for `delay`;
    // otherwise a later nudge() wakes one for it.
    void post(PoolTask& task, std::chrono::nanoseconds delay);
    // Wakes a worker when queued work has waited at least `delay` since the last wake-up.
    void nudge(std::chrono::nanoseconds delay);
    // Returns once the task is neither queued nor running. The owner calls
    // it before the task's owner goes away, once nothing schedules it any more.
    void quiesce(PoolTask& task);

    unsigned workers() const { return static_cast<unsigned>(threads_.size()); }
    // Task runs begun since the pool started; for tests and measurements.
    uint64_t runs() const { return runs_.load(std::memory_order_relaxed); }
    // Tasks that could not be queued (more than the queue's capacity asked
    // for at once); their work waits for the next request.
    uint64_t refused() const { return queue_.Dropped(); }

    // Workers of a pool: as many as cores, at least 2 (so one stalled task
    // leaves a worker for the rest) and at most 4.
    static unsigned DefaultWorkers();
    // Tasks queued at once, at most (two per audio object).
    static constexpr std::size_t kQueueCapacity = 8192;

  private:
    static constexpr uint32_t kSleeperMask = 0xFF, kEpochStep = 0x100;

    bool enqueue(PoolTask& task); // true when the task waits in the queue for a worker
    void wakeOne();
    void workerLoop();
    void run(PoolTask& task);

    platform::BoundedQueue<PoolTask*> queue_{kQueueCapacity};
    // bits 0-7: workers asleep or about to sleep; bits 8-31: wake-ups given.
    std::atomic<uint32_t> word_{0};
    std::atomic<int64_t> lastWakeNs_{0}; // steady clock, of the last wake-up given
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> runs_{0};
    std::atomic<int> quiescing_{0};    // owners waiting in quiesce
    std::mutex quiesceMutex_;          // guards nothing but the wait on quiesced_
    std::condition_variable quiesced_; // a task went idle while an owner waits
    std::vector<std::thread> threads_; // set in the constructor, joined in the destructor
};

} // namespace lc::audio
