// The play and record workers of one CTDMAudioImpl: the file work done
// under the source or record lock and only the hand-over under the short
// state lock (see ctdm_audio_impl.h).
#include <algorithm>
#include <cstring>

#include "ctdm_audio_engine.h"
#include "ctdm_audio_impl.h"

// Play worker: on each wake, either runs the end-of-data stop once a refill
// has taken the source's last block, or serves blocks one at a time: into the
// refill destination waiting for one, else into the prepared ring, until the
// ring is full or holds the source's last block. The source lock is let go
// between blocks, so Stop and the loads wait for one block at most. At the
// end of the source it rewinds as Stop does but stays, idle, for the next
// Play, so a prompt after a prompt needs no new thread. It ends when Stop,
// Close or the destructor clears its running flag; it marks itself gone
// under the state lock as it leaves, so Play knows whether to start a new
// one. Requests that arrive while it waits for the source lock or serves a
// block coalesce into the next turn.
void CTDMAudioImpl::playWorker() {
    for (;;) {
        {
            std::unique_lock st(stateMutex_);
            while (!playSignal_ && playWorkerRunning_) {
                st.unlock();
                playWake_.wait();
                st.lock();
            }
            if (!playWorkerRunning_) {
                playThreadAlive_ = false;
                return;
            }
        }
        std::lock_guard src(sourceMutex_);
        bool endDue = false;
        {
            std::lock_guard st(stateMutex_);
            if (!playWorkerRunning_) {
                playThreadAlive_ = false;
                return;
            }
            if (!playSignal_)
                continue;
            playSignal_ = false;
            if (preparedCount_ == kPreparedBlocks || preparedEnded_)
                continue; // the ring is full, or holds the source's last block
            endDue = lastHandedOver_;
        }
        if (endDue) {
            rewindLocked(false);
            continue;
        }
        const lc::audio::PlaySource::Served served = source_.serve(playBlock_);
        const uint32_t servedTo = source_.deliveredPosition();
        bool handedOver = false;
        {
            std::lock_guard st(stateMutex_);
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
                std::memcpy(&prepared_[static_cast<size_t>(slot) * blockSize_], playBlock_.data(),
                            served.bytes);
                preparedBytes_[slot] = served.bytes;
                preparedEnd_[slot] = servedTo;
                ++preparedCount_;
                preparedEnded_ = served.ended;
                if (!served.ended && preparedCount_ < kPreparedBlocks)
                    playSignal_ = true; // and the next, until the ring is full
            }
        }
        if (handedOver && served.ended)
            rewindLocked(false);
    }
}

// Record worker: on each wake writes every queued block to the record file;
// after RecStop cleared its running flag it writes what is still queued and ends.
void CTDMAudioImpl::recordWorker() {
    for (;;) {
        {
            std::unique_lock st(stateMutex_);
            while (!recordSignal_ && recordWorkerRunning_) {
                st.unlock();
                recordWake_.wait();
                st.lock();
            }
            recordSignal_ = false;
        }
        std::lock_guard rec(recordMutex_);
        for (;;) {
            {
                std::lock_guard st(stateMutex_);
                if (!recordQueue_.pop(recordBlock_)) {
                    if (!recordWorkerRunning_)
                        return;
                    break;
                }
            }
            sink_.write(recordBlock_);
        }
    }
}
