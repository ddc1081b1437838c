// SPDX-License-Identifier: Apache-2.0
// CTDMAudioImpl: the application-side methods (see ctdm_audio_impl.h for
// threads and locks).
#include "ctdm_audio_impl.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "resource_lookup.h"

CTDMAudioImpl::~CTDMAudioImpl() {
    echoStop();
    stop();
    lc::MutexLock ctl(controlMutex_);
    recStopLocked();
    {
        lc::MutexLock src(sourceMutex_);
        source_.release();
    }
    pool_->quiesce(playTask_);
    pool_->quiesce(recordTask_);
}

// Before the object is shared (the engine's open): no lock is needed yet.
void CTDMAudioImpl::setBlockSize(uint32_t blockSize) LC_NO_THREAD_SAFETY_ANALYSIS {
    blockSize_ = blockSize;
    blockPeriod_ = std::chrono::nanoseconds(int64_t{blockSize} * 1000000000 / 8000);
    playBlock_.assign(blockSize, 0xFF);
    prepared_.assign(static_cast<size_t>(kPreparedBlocks) * blockSize, 0xFF);
    recordBlock_.assign(blockSize, 0xFF);
    pushBlock_.assign(blockSize, 0xFF);
}

// ---------------------------------------------------------------------------
// Play side

void CTDMAudioImpl::clearPreparedLocked() {
    preparedHead_ = 0;
    preparedCount_ = 0;
    preparedEnded_ = false;
}

// sourceMutex_ held. A last block already handed over ends its playback
// first (the worker's stop would otherwise rewind the new position), then the
// prepared blocks, read from the old position, are forgotten.
void CTDMAudioImpl::dropPreparedLocked() {
    bool ended = false;
    {
        lc::MutexLock st(stateMutex_);
        clearPreparedLocked();
        ended = lastHandedOver_;
    }
    if (ended)
        stopLocked();
}

// sourceMutex_ held: while playing, the blocks at the source's position are
// prepared here, on the caller's thread, before the next refill asks for
// them; no worker needs waking for the start of a prompt.
void CTDMAudioImpl::prepareNowLocked() {
    {
        lc::MutexLock st(stateMutex_);
        if (!(audioState_ & kPlaying))
            return;
        playSignal_ = true;
    }
    while (serveTurnLocked()) {
    }
}

void CTDMAudioImpl::placeHandedLocked() {
    handedPos_.store(source_.deliveredPosition(), std::memory_order_relaxed);
}

void CTDMAudioImpl::askForPlay() {
    playSignal_ = true;
    pool_->schedule(playTask_);
}

int CTDMAudioImpl::finishLoad(bool loaded) {
    {
        lc::MutexLock st(stateMutex_);
        refillPending_ = 0;
        placeHandedLocked();
    }
    if (loaded)
        prepareNowLocked();
    return loaded ? 1 : 0;
}

int CTDMAudioImpl::loadPcmFile(const char* path, unsigned char format) {
    lc::MutexLock ctl(controlMutex_);
    lc::MutexLock src(sourceMutex_);
    dropPreparedLocked();
    return finishLoad(source_.loadPcmFile(path, format, blockSize_));
}

int CTDMAudioImpl::loadPcmResource(const ResourceModule* module, unsigned int id, unsigned char format,
                                   const char* type) {
    lc::MutexLock ctl(controlMutex_);
    lc::MutexLock src(sourceMutex_);
    dropPreparedLocked();
    source_.release();
    const auto bytes = lc::audio::FindResource(module, id, type);
    return finishLoad(bytes && source_.loadPcmResource(*bytes, format, blockSize_));
}

int CTDMAudioImpl::loadWaveFile(const char* path) {
    lc::MutexLock ctl(controlMutex_);
    lc::MutexLock src(sourceMutex_);
    dropPreparedLocked();
    return finishLoad(source_.loadWaveFile(path, blockSize_));
}

int CTDMAudioImpl::loadWaveResource(const ResourceModule* module, unsigned int id, const char* type) {
    lc::MutexLock ctl(controlMutex_);
    lc::MutexLock src(sourceMutex_);
    dropPreparedLocked();
    source_.release();
    const auto bytes = lc::audio::FindResource(module, id, type);
    return finishLoad(bytes && source_.loadWaveResource(*bytes, blockSize_));
}

int CTDMAudioImpl::seekTo(unsigned long pos) {
    lc::MutexLock ctl(controlMutex_);
    lc::MutexLock src(sourceMutex_);
    dropPreparedLocked();
    const bool moved = source_.seek(pos);
    {
        lc::MutexLock st(stateMutex_);
        placeHandedLocked();
    }
    prepareNowLocked();
    return moved ? 1 : 0;
}

int CTDMAudioImpl::play() {
    lc::MutexLock ctl(controlMutex_);
    if (pool_->workers() == 0) {
        errno = EAGAIN; // no worker thread could be started
        return 0;
    }
    lc::MutexLock src(sourceMutex_);
    bool ended = false;
    {
        lc::MutexLock st(stateMutex_);
        ended = lastHandedOver_;
    }
    if (ended)
        stopLocked(); // the last block was handed over: play again from the start
    bool resume = false;
    {
        lc::MutexLock st(stateMutex_);
        resume = preparedCount_ > 0 && source_.position() >= source_.length();
    }
    // Prepared blocks at the end of the source (kept by Pause) are still
    // to be heard: the source stays where it is rather than restart at 0.
    if (!resume && !source_.prepareForPlay())
        return 0;
    {
        lc::MutexLock st(stateMutex_);
        refillPending_ = 1;
        if (preparedCount_ == 0)
            placeHandedLocked(); // Play may have restarted the source at 0
        audioState_ |= kPlaying;
    }
    prepareNowLocked(); // the first blocks, before the first refill
    return 1;
}

int CTDMAudioImpl::pause() {
    lc::MutexLock st(stateMutex_);
    audioState_ &= static_cast<uint8_t>(~kPlaying);
    return 1;
}

void CTDMAudioImpl::stopLocked() {
    source_.rewind();
    lc::MutexLock st(stateMutex_);
    placeHandedLocked();
    audioState_ &= static_cast<uint8_t>(~kPlaying);
    refillPending_ = 0;
    refillDest_ = nullptr;
    clearPreparedLocked();
    if (lastHandedOver_) { // that refill is finished now
        lastHandedOver_ = false;
        served_.fetch_add(1, std::memory_order_release);
    }
    playSignal_ = false;
}

int CTDMAudioImpl::stop() {
    lc::MutexLock ctl(controlMutex_);
    lc::MutexLock src(sourceMutex_);
    stopLocked();
    return 1;
}

int CTDMAudioImpl::close() {
    lc::MutexLock ctl(controlMutex_);
    lc::MutexLock src(sourceMutex_);
    stopLocked();
    source_.release();
    return 1;
}

int CTDMAudioImpl::isPlayFinished() {
    lc::MutexLock st(stateMutex_);
    return refillPending_ == 0 && !lastHandedOver_ && source_.position() == 0 ? 1 : 0;
}

uint32_t CTDMAudioImpl::blocksPrepared() {
    lc::MutexLock st(stateMutex_);
    return preparedCount_;
}

// ---------------------------------------------------------------------------
// Record side

int CTDMAudioImpl::saveToPcmFile(const char* path, unsigned char format) {
    lc::MutexLock ctl(controlMutex_);
    recStopLocked();
    lc::MutexLock rec(recordMutex_);
    return sink_.createPcm(path, format) ? 1 : 0;
}

int CTDMAudioImpl::saveToWaveFile(const char* path) {
    lc::MutexLock ctl(controlMutex_);
    recStopLocked();
    lc::MutexLock rec(recordMutex_);
    return sink_.createWave(path) ? 1 : 0;
}

int CTDMAudioImpl::recStart() {
    lc::MutexLock ctl(controlMutex_);
    if (pool_->workers() == 0) {
        errno = EAGAIN; // no worker thread could be started
        return 0;
    }
    lc::MutexLock rec(recordMutex_);
    if (sink_.kind() == lc::audio::RecordKind::None) {
        errno = EBADF;
        return 0;
    }
    if (sink_.started())
        return 1;
    lc::audio::BlockQueue queue; // after the swap, the old queue: freed after the state lock
    try {
        const uint32_t capacity = blockSize_ == 0 ? 0 : kRecordQueueSeconds * 8000 / blockSize_ + 1;
        queue = lc::audio::BlockQueue(blockSize_, capacity);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return 0;
    }
    if (!sink_.start(blockSize_))
        return 0;
    lc::MutexLock st(stateMutex_);
    std::swap(recordQueue_, queue);
    recordedSamples_ = 0;
    keyCut_.reset();
    audioState_ |= kRecording;
    return 1;
}

int CTDMAudioImpl::recStopLocked() {
    // The tick stops queuing blocks first: a task draining a queue that the
    // tick keeps filling would otherwise hold the record lock for ever.
    std::optional<uint32_t> keyCut;
    {
        lc::MutexLock st(stateMutex_);
        audioState_ &= static_cast<uint8_t>(~kRecording);
        std::swap(keyCut, keyCut_);
    }
    int error = 0;
    {
        lc::audio::BlockQueue drained; // freed after the locks are released
        lc::MutexLock rec(recordMutex_);
        drainRecordLocked(); // after the record task's writes, in order
        if (sink_.kind() == lc::audio::RecordKind::None) {
            errno = EBADF;
            return 0;
        }
        if (keyCut)
            sink_.cutTo(*keyCut);
        if (!sink_.finish())
            error = sink_.error();
        lc::MutexLock st(stateMutex_);
        std::swap(recordQueue_, drained);
    }
    errno = error; // set last, so nothing after it overwrites the cause
    return error == 0 ? 1 : 0;
}

int CTDMAudioImpl::recStop() {
    lc::MutexLock ctl(controlMutex_);
    return recStopLocked();
}

// ---------------------------------------------------------------------------
// Echo and push

int CTDMAudioImpl::echoStart() {
    if (blockSize_ == 0)
        return 0;
    std::vector<uint8_t> ring;
    try {
        ring.assign(size_t{8000 / blockSize_ + 1} * blockSize_, 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    lc::MutexLock st(stateMutex_);
    if (audioState_ & (kPlaying | kRecording))
        return 0;
    std::swap(echoRing_, ring);
    echoWritePos_ = 0;
    audioState_ |= kEcho;
    return 1;
}

int CTDMAudioImpl::echoStop() {
    std::vector<uint8_t> ring; // freed after the lock is released
    lc::MutexLock st(stateMutex_);
    audioState_ &= static_cast<uint8_t>(~kEcho);
    std::swap(echoRing_, ring);
    echoWritePos_ = 0;
    return 1;
}

int CTDMAudioImpl::putPcmData(const unsigned char* data, unsigned int len) {
    if (data == nullptr || len < blockSize_)
        return 0; // a short buffer would be read past its end
    lc::MutexLock st(stateMutex_);
    std::memcpy(pushBlock_.data(), data, blockSize_);
    audioState_ |= kPushPending;
    return 1;
}
