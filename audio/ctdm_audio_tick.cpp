// SPDX-License-Identifier: Apache-2.0
// The engine-facing operations, called from the tick: bounded copies under
// the short state lock, and the object's tasks queued on the worker pool
// without a lock (see ctdm_audio_impl.h).
#include <algorithm>
#include <cstring>

#include "ctdm_audio_engine.h"
#include "ctdm_audio_impl.h"
#include "g711.h"

namespace {

int64_t MeanSquare(std::span<const uint8_t> ulaw) {
    int64_t sum = 0;
    for (uint8_t b : ulaw) {
        const int32_t s = lc::dsp::UlawToLinear(b);
        sum += s * s;
    }
    return ulaw.empty() ? 0 : sum / static_cast<int64_t>(ulaw.size());
}

} // namespace

// Echo and the pushed block are written first and the play block over them,
// so the play block wins whether it is copied here or by the worker later.
int CTDMAudioImpl::onPlayRefill(uint8_t* dest, uint32_t count) {
    if (dest == nullptr)
        return 1;
    const uint32_t n = std::min(count, blockSize_);
    pool_->nudge(lazyDelay());
    lc::MutexLock st(stateMutex_);
    if ((audioState_ & kEcho) && !echoRing_.empty()) {
        const size_t size = echoRing_.size();
        const size_t from = (echoWritePos_ + kEchoReadAheadBytes) % size;
        const size_t first = std::min<size_t>(n, size - from);
        lc::audio::StoreShared(dest, &echoRing_[from], first);
        lc::audio::StoreShared(dest + first, echoRing_.data(), n - first);
    }
    if (audioState_ & kPushPending) {
        lc::audio::StoreShared(dest, pushBlock_.data(), n);
        audioState_ &= static_cast<uint8_t>(~kPushPending);
    }
    if (!(audioState_ & kPlaying))
        return 1;
    if (preparedCount_ > 0) {
        // The oldest prepared block is handed over now. The worker is woken
        // when the ring runs low, or after the source's last block to run the
        // end-of-data stop.
        const uint32_t slot = preparedHead_;
        lc::audio::StoreShared(dest, &prepared_[static_cast<size_t>(slot) * blockSize_],
                               std::min(preparedBytes_[slot], n));
        handedPos_.store(preparedEnd_[slot], std::memory_order_relaxed);
        preparedHead_ = (preparedHead_ + 1) % kPreparedBlocks;
        --preparedCount_;
        refillDest_ = nullptr;
        refillPending_ = 0;
        const bool last = preparedEnded_ && preparedCount_ == 0;
        if (last) {
            lastHandedOver_ = true; // the end-of-data stop runs at once, as the play is finished then
            preparedEnded_ = false;
        } else {
            served_.fetch_add(1, std::memory_order_release);
            if (preparedEnded_ || preparedCount_ > kRefillMark)
                return 1; // enough is prepared: the task is not needed yet
            // Still kRefillMark blocks to hear: the pool's next wake-up is soon enough.
            playSignal_ = true;
            playWakes_.fetch_add(1, std::memory_order_relaxed);
            pool_->post(playTask_, lazyDelay());
            return 1;
        }
    } else {
        // The worker writes its block here when it has it. A destination
        // still waiting from the previous refill was sent as silence whole.
        if (refillDest_ != nullptr && refillPending_ == 0)
            lateBlocks_.fetch_add(1, std::memory_order_relaxed);
        refillDest_ = dest;
        refillCount_ = n;
        refillTime_ = std::chrono::steady_clock::now();
    }
    playWakes_.fetch_add(1, std::memory_order_relaxed);
    askForPlay();
    return 1;
}

void CTDMAudioImpl::onReceivedKey(int32_t fromHandedEnd) {
    lc::MutexLock st(stateMutex_);
    if (!(audioState_ & kRecording))
        return;
    keyCut_ = static_cast<uint32_t>(std::max<int64_t>(0, int64_t{recordedSamples_} + fromHandedEnd));
    blocksSinceKey_ = 0;
}

int CTDMAudioImpl::onRecordedBlock(const uint8_t* src, uint32_t count) {
    if (src == nullptr)
        return 0;
    const uint32_t n = std::min(count, blockSize_);
    pool_->nudge(kRecordDelay);
    lc::MutexLock st(stateMutex_);
    if (audioState_ & kRecording) {
        if (recordQueue_.push(std::span(src, n)))
            recordedSamples_ += n;
        // The first block after a key's report may still hold its tone.
        if (keyCut_ && blocksSinceKey_++ > 0 && MeanSquare(std::span(src, n)) > kQuietMeanSquare)
            keyCut_.reset();
        pool_->post(recordTask_, kRecordDelay);
    }
    if ((audioState_ & kEcho) && !echoRing_.empty()) {
        std::memcpy(&echoRing_[echoWritePos_], src, n);
        echoWritePos_ += blockSize_;
        if (echoWritePos_ >= echoRing_.size())
            echoWritePos_ = 0;
    }
    return 0;
}
