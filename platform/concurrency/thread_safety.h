// SPDX-License-Identifier: Apache-2.0
// Lock contracts the compiler checks: clang's thread-safety analysis
// (-Wthread-safety) reads these attributes; other compilers ignore them.
//
// - LC_GUARDED_BY(m) on a field: read and written only while m is held.
// - LC_REQUIRES(m) on a function: its caller holds m.
// - LC_EXCLUDES(m) on a function: its caller does not hold m (it takes it).
// - Mutex, MutexLock and UniqueLock: std::mutex, std::lock_guard and
//   std::unique_lock as capabilities the analysis follows (the locks take any
//   mutex type that is a capability). A condition variable waits on a
//   UniqueLock through std::condition_variable_any.
// - SharedMutex and SharedLock: std::shared_mutex likewise; MutexLock and
//   UniqueLock hold one exclusively.
#pragma once

#include <mutex>
#include <shared_mutex>

#if defined(__clang__)
#define LC_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define LC_THREAD_ANNOTATION(x)
#endif

#define LC_CAPABILITY(name) LC_THREAD_ANNOTATION(capability(name))
#define LC_SCOPED_CAPABILITY LC_THREAD_ANNOTATION(scoped_lockable)
#define LC_GUARDED_BY(m) LC_THREAD_ANNOTATION(guarded_by(m))
#define LC_PT_GUARDED_BY(m) LC_THREAD_ANNOTATION(pt_guarded_by(m))
#define LC_REQUIRES(...) LC_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define LC_REQUIRES_SHARED(...) LC_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define LC_ACQUIRE(...) LC_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define LC_ACQUIRE_SHARED(...) LC_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define LC_RELEASE(...) LC_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define LC_RELEASE_SHARED(...) LC_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define LC_RELEASE_GENERIC(...) LC_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
#define LC_TRY_ACQUIRE(...) LC_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define LC_EXCLUDES(...) LC_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define LC_ASSERT_CAPABILITY(m) LC_THREAD_ANNOTATION(assert_capability(m))
#define LC_RETURN_CAPABILITY(m) LC_THREAD_ANNOTATION(lock_returned(m))
#define LC_NO_THREAD_SAFETY_ANALYSIS LC_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace lc {

class LC_CAPABILITY("mutex") Mutex {
  public:
    void lock() LC_ACQUIRE() { m_.lock(); }
    void unlock() LC_RELEASE() { m_.unlock(); }
    bool try_lock() LC_TRY_ACQUIRE(true) { return m_.try_lock(); }
    // For code the analysis cannot follow (a lock taken elsewhere on this
    // thread's behalf): states that the caller holds it.
    void assertHeld() const LC_ASSERT_CAPABILITY(this) {}

  private:
    std::mutex m_;
};

template <class M = Mutex> class LC_SCOPED_CAPABILITY MutexLock {
  public:
    explicit MutexLock(M& m) LC_ACQUIRE(m) : m_(m) { m_.lock(); }
    // Takes over a lock the caller holds (after a successful try_lock).
    MutexLock(M& m, std::adopt_lock_t) LC_REQUIRES(m) : m_(m) {}
    ~MutexLock() LC_RELEASE() { m_.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

  private:
    M& m_;
};

// A lock that may be released and taken again in its scope (around I/O, or
// by a condition variable's wait). To take a lock only if it is free:
// `if (m.try_lock()) { MutexLock lock(m, std::adopt_lock); ... }`.
template <class M = Mutex> class LC_SCOPED_CAPABILITY UniqueLock {
  public:
    explicit UniqueLock(M& m) LC_ACQUIRE(m) : m_(m), owns_(true) { m_.lock(); }
    ~UniqueLock() LC_RELEASE() {
        if (owns_)
            m_.unlock();
    }
    UniqueLock(const UniqueLock&) = delete;
    UniqueLock& operator=(const UniqueLock&) = delete;

    void lock() LC_ACQUIRE() {
        m_.lock();
        owns_ = true;
    }
    void unlock() LC_RELEASE() {
        owns_ = false;
        m_.unlock();
    }
    bool owns_lock() const { return owns_; }

  private:
    M& m_;
    bool owns_;
};

class LC_CAPABILITY("shared mutex") SharedMutex {
  public:
    void lock() LC_ACQUIRE() { m_.lock(); }
    void unlock() LC_RELEASE() { m_.unlock(); }
    void lock_shared() LC_ACQUIRE_SHARED() { m_.lock_shared(); }
    void unlock_shared() LC_RELEASE_SHARED() { m_.unlock_shared(); }

  private:
    std::shared_mutex m_;
};

class LC_SCOPED_CAPABILITY SharedLock {
  public:
    explicit SharedLock(SharedMutex& m) LC_ACQUIRE_SHARED(m) : m_(m) { m_.lock_shared(); }
    ~SharedLock() LC_RELEASE() { m_.unlock_shared(); }
    SharedLock(const SharedLock&) = delete;
    SharedLock& operator=(const SharedLock&) = delete;

  private:
    SharedMutex& m_;
};

} // namespace lc
