// SPDX-License-Identifier: Apache-2.0
// The play and record tasks of one CTDMAudioImpl, run by the worker pool:
// the file work done under the source or record lock and only the hand-over
// under the short state lock (see ctdm_audio_impl.h).
#include <algorithm>
#include <cstring>

#include "ctdm_audio_engine.h"
#include "ctdm_audio_impl.h"

// Play task: turn after turn while a request is pending. The source lock is
// let go between turns, so Stop and the loads wait for one block at most.
// Requests that arrive while it waits for the source lock or serves a block
// coalesce into the next turn.
void CTDMAudioImpl::servePlay() {
    for (;;) {
        lc::MutexLock src(sourceMutex_);
        if (!serveTurnLocked())
            return;
    }
}

// One turn: runs the end-of-data stop once a refill has taken the source's
// last block, or serves one block: into the refill destination waiting for
// one, else into the prepared ring; asks for the next turn until the ring is
// full or holds the source's last block.
bool CTDMAudioImpl::serveTurnLocked() {
    bool endDue = false;
    {
        lc::MutexLock st(stateMutex_);
        if (!playSignal_)
            return false;
        playSignal_ = false;
        if (preparedCount_ == kPreparedBlocks || preparedEnded_)
            return false; // the ring is full, or holds the source's last block
        endDue = lastHandedOver_;
    }
    if (endDue) {
        stopLocked();
        return true;
    }
    const lc::audio::PlaySource::Served served = source_.serve(playBlock_);
    const uint32_t servedTo = source_.deliveredPosition();
    bool handedOver = false;
    {
        lc::MutexLock st(stateMutex_);
        if (refillDest_ != nullptr) {
            // Later than one frame: the engine has sent the block's first
            // frame as silence already, and that part of it is lost.
            if (refillPending_ == 0 && std::chrono::steady_clock::now() - refillTime_ > kFramePeriod)
                lateBlocks_.fetch_add(1, std::memory_order_relaxed);
            lc::audio::StoreShared(refillDest_, playBlock_.data(), std::min(served.bytes, refillCount_));
            refillDest_ = nullptr;
            refillPending_ = 0;
            handedPos_.store(servedTo, std::memory_order_relaxed);
            handedOver = true;
            if (served.ended) {
                lastHandedOver_ = true;
            } else {
                served_.fetch_add(1, std::memory_order_release);
                playSignal_ = true; // prepare the next block on the next turn
            }
        } else {
            const uint32_t slot = (preparedHead_ + preparedCount_) % kPreparedBlocks;
            std::memcpy(&prepared_[static_cast<size_t>(slot) * blockSize_], playBlock_.data(), served.bytes);
            preparedBytes_[slot] = served.bytes;
            preparedEnd_[slot] = servedTo;
            ++preparedCount_;
            preparedEnded_ = served.ended;
            if (!served.ended && preparedCount_ < kPreparedBlocks)
                playSignal_ = true; // and the next, until the ring is full
        }
    }
    if (handedOver && served.ended)
        stopLocked();
    return true;
}

// Record task: writes every queued block to the record file, in order.
void CTDMAudioImpl::serveRecord() {
    lc::MutexLock rec(recordMutex_);
    drainRecordLocked();
}

void CTDMAudioImpl::drainRecordLocked() {
    for (;;) {
        {
            lc::MutexLock st(stateMutex_);
            if (!recordQueue_.pop(recordBlock_))
                return;
        }
        sink_.write(recordBlock_);
    }
}
