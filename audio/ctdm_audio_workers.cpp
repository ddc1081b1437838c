// The play and record workers of one CTDMAudioImpl: one block per wake, the
// file work done under the source or record lock and only the hand-over
// under the short state lock (see ctdm_audio_impl.h).
#include <algorithm>
#include <cstring>

#include "ctdm_audio_engine.h"
#include "ctdm_audio_impl.h"

// Play worker: waits for a refill request, serves one block into the latest
// destination, and ends when Stop (or the end of the source) clears its
// running flag; it marks itself gone under the state lock as it leaves, so
// Play knows whether to start a new one. Requests that arrive while it waits
// for the source lock or serves a block coalesce into the next wake.
void CTDMAudioImpl::playWorker() {
    for (;;) {
        {
            std::unique_lock st(stateMutex_);
            playCv_.wait(st, [this] { return playSignal_ || !playWorkerRunning_; });
            if (!playWorkerRunning_) {
                playThreadAlive_ = false;
                return;
            }
        }
        std::lock_guard src(sourceMutex_);
        {
            std::lock_guard st(stateMutex_);
            if (!playWorkerRunning_) {
                playThreadAlive_ = false;
                return;
            }
            if (!playSignal_) continue;
            playSignal_ = false;
        }
        const lc::audio::PlaySource::Served served = source_.serve(playBlock_);
        if (served.ended) stopLocked();
        std::lock_guard st(stateMutex_);
        if (refillDest_ != nullptr)
            lc::audio::StoreShared(refillDest_, playBlock_.data(), std::min(served.bytes, refillCount_));
        refillPending_ = 0;
        served_.fetch_add(1, std::memory_order_release);
    }
}

// Record worker: on each wake writes every queued block to the record file;
// after RecStop cleared its running flag it writes what is still queued and ends.
void CTDMAudioImpl::recordWorker() {
    for (;;) {
        {
            std::unique_lock st(stateMutex_);
            recordCv_.wait(st, [this] { return recordSignal_ || !recordWorkerRunning_; });
            recordSignal_ = false;
        }
        std::lock_guard rec(recordMutex_);
        for (;;) {
            {
                std::lock_guard st(stateMutex_);
                if (!recordQueue_.pop(recordBlock_)) {
                    if (!recordWorkerRunning_) return;
                    break;
                }
            }
            sink_.write(recordBlock_);
        }
    }
}
