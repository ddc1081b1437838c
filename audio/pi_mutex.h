// SPDX-License-Identifier: Apache-2.0
// A mutex with priority inheritance: while a thread of higher priority waits
// for it, the holder runs at that priority. The engine's tick asks for
// real-time scheduling; a play or record worker preempted while holding the
// short state lock would otherwise keep the tick waiting behind every other
// normal-priority thread of the machine. Falls back to a plain mutex where
// the system refuses the protocol.
#pragma once

#include <pthread.h>

#include "thread_safety.h"

namespace lc::audio {

class LC_CAPABILITY("mutex") PiMutex {
  public:
    PiMutex() {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        if (pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT) != 0 ||
            pthread_mutex_init(&m_, &attr) != 0)
            pthread_mutex_init(&m_, nullptr);
        pthread_mutexattr_destroy(&attr);
    }
    ~PiMutex() { pthread_mutex_destroy(&m_); }
    PiMutex(const PiMutex&) = delete;
    PiMutex& operator=(const PiMutex&) = delete;

    void lock() LC_ACQUIRE() { pthread_mutex_lock(&m_); }
    bool try_lock() LC_TRY_ACQUIRE(true) { return pthread_mutex_trylock(&m_) == 0; }
    void unlock() LC_RELEASE() { pthread_mutex_unlock(&m_); }

  private:
    pthread_mutex_t m_;
};

} // namespace lc::audio
