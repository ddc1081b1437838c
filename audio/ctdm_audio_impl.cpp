// CTDMAudioImpl: the application-side methods (see ctdm_audio_impl.h for
// threads and locks).
#include "ctdm_audio_impl.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include "resource_lookup.h"

CTDMAudioImpl::~CTDMAudioImpl() {
    echoStop();
    stop();
    std::lock_guard ctl(controlMutex_);
    recStopLocked();
    std::lock_guard src(sourceMutex_);
    source_.release();
}

void CTDMAudioImpl::setBlockSize(uint32_t blockSize) {
    blockSize_ = blockSize;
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
        std::lock_guard st(stateMutex_);
        clearPreparedLocked();
        ended = lastHandedOver_;
    }
    if (ended)
        stopLocked();
}

void CTDMAudioImpl::placeHandedLocked() {
    handedPos_.store(source_.deliveredPosition(), std::memory_order_relaxed);
}

// stateMutex_ held: while playing, the worker prepares the block at the
// source's new position before the next refill asks for it.
void CTDMAudioImpl::wakeToPrepare() {
    if (!(audioState_ & kPlaying))
        return;
    playSignal_ = true;
    playWake_.notify();
}

// sourceMutex_ held, after dropPreparedLocked and the load.
int CTDMAudioImpl::finishLoad(bool loaded) {
    std::lock_guard st(stateMutex_);
    refillPending_ = 0;
    placeHandedLocked();
    if (loaded)
        wakeToPrepare();
    return loaded ? 1 : 0;
}

int CTDMAudioImpl::loadPcmFile(const char* path, unsigned char format) {
    std::lock_guard ctl(controlMutex_);
    std::lock_guard src(sourceMutex_);
    dropPreparedLocked();
    return finishLoad(source_.loadPcmFile(path, format, blockSize_));
}

int CTDMAudioImpl::loadPcmResource(const ResourceModule* module, unsigned int id, unsigned char format,
                                   const char* type) {
    std::lock_guard ctl(controlMutex_);
    std::lock_guard src(sourceMutex_);
    dropPreparedLocked();
    source_.release();
    const auto bytes = lc::audio::FindResource(module, id, type);
    return finishLoad(bytes && source_.loadPcmResource(*bytes, format, blockSize_));
}

int CTDMAudioImpl::loadWaveFile(const char* path) {
    std::lock_guard ctl(controlMutex_);
    std::lock_guard src(sourceMutex_);
    dropPreparedLocked();
    return finishLoad(source_.loadWaveFile(path, blockSize_));
}

int CTDMAudioImpl::loadWaveResource(const ResourceModule* module, unsigned int id, const char* type) {
    std::lock_guard ctl(controlMutex_);
    std::lock_guard src(sourceMutex_);
    dropPreparedLocked();
    source_.release();
    const auto bytes = lc::audio::FindResource(module, id, type);
    return finishLoad(bytes && source_.loadWaveResource(*bytes, blockSize_));
}

int CTDMAudioImpl::seekTo(unsigned long pos) {
    std::lock_guard ctl(controlMutex_);
    std::lock_guard src(sourceMutex_);
    dropPreparedLocked();
    const bool moved = source_.seek(pos);
    std::lock_guard st(stateMutex_);
    placeHandedLocked();
    wakeToPrepare();
    return moved ? 1 : 0;
}

int CTDMAudioImpl::play() {
    std::lock_guard ctl(controlMutex_);
    bool start = false;
    {
        std::lock_guard src(sourceMutex_);
        bool ended = false;
        {
            std::lock_guard st(stateMutex_);
            ended = lastHandedOver_;
        }
        if (ended)
            stopLocked(); // the last block was handed over: play again from the start
        bool resume = false;
        {
            std::lock_guard st(stateMutex_);
            resume = preparedCount_ > 0 && source_.position() >= source_.length();
        }
        // Prepared blocks at the end of the source (kept by Pause) are still
        // to be heard: the source stays where it is rather than restart at 0.
        if (!resume && !source_.prepareForPlay())
            return 0;
        std::lock_guard st(stateMutex_);
        refillPending_ = 1;
        if (preparedCount_ == 0) {
            placeHandedLocked(); // Play may have restarted the source at 0
            playSignal_ = true;  // the first block is prepared before the first refill
            playWake_.notify();
        }
        // A worker that stopped itself at the end of the source but has not
        // left yet sees the flag set again and goes on serving.
        playWorkerRunning_ = true;
        if (!playThreadAlive_) {
            start = true;
            playThreadAlive_ = true;
        }
        audioState_ |= kPlaying;
    }
    if (!start)
        return 1;
    joinPlayWorker(); // the previous worker has left its loop
    try {
        playThread_ = std::thread(&CTDMAudioImpl::playWorker, this);
        playWorkersStarted_.fetch_add(1, std::memory_order_relaxed);
    } catch (const std::system_error&) {
        std::lock_guard st(stateMutex_);
        playWorkerRunning_ = playThreadAlive_ = false;
        audioState_ &= static_cast<uint8_t>(~kPlaying);
        refillPending_ = 0;
        return 0;
    }
    return 1;
}

int CTDMAudioImpl::pause() {
    std::lock_guard st(stateMutex_);
    audioState_ &= static_cast<uint8_t>(~kPlaying);
    return 1;
}

void CTDMAudioImpl::rewindLocked(bool endWorker) {
    source_.rewind();
    std::lock_guard st(stateMutex_);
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
    if (endWorker) {
        playWorkerRunning_ = false;
        playWake_.notify();
    }
}

void CTDMAudioImpl::stopLocked() {
    rewindLocked(true);
}

void CTDMAudioImpl::joinPlayWorker() {
    if (playThread_.joinable())
        playThread_.join();
}

int CTDMAudioImpl::stop() {
    std::lock_guard ctl(controlMutex_);
    {
        std::lock_guard src(sourceMutex_);
        stopLocked();
    }
    joinPlayWorker();
    return 1;
}

int CTDMAudioImpl::close() {
    std::lock_guard ctl(controlMutex_);
    {
        std::lock_guard src(sourceMutex_);
        stopLocked();
    }
    joinPlayWorker();
    std::lock_guard src(sourceMutex_);
    source_.release();
    return 1;
}

int CTDMAudioImpl::isPlayFinished() {
    std::lock_guard st(stateMutex_);
    return refillPending_ == 0 && !lastHandedOver_ && source_.position() == 0 ? 1 : 0;
}

uint32_t CTDMAudioImpl::blocksPrepared() {
    std::lock_guard st(stateMutex_);
    return preparedCount_;
}

// ---------------------------------------------------------------------------
// Record side

int CTDMAudioImpl::saveToPcmFile(const char* path, unsigned char format) {
    std::lock_guard ctl(controlMutex_);
    recStopLocked();
    std::lock_guard rec(recordMutex_);
    return sink_.createPcm(path, format) ? 1 : 0;
}

int CTDMAudioImpl::saveToWaveFile(const char* path) {
    std::lock_guard ctl(controlMutex_);
    recStopLocked();
    std::lock_guard rec(recordMutex_);
    return sink_.createWave(path) ? 1 : 0;
}

int CTDMAudioImpl::recStart() {
    std::lock_guard ctl(controlMutex_);
    {
        std::lock_guard rec(recordMutex_);
        if (sink_.kind() == lc::audio::RecordKind::None) {
            errno = EBADF;
            return 0;
        }
        if (sink_.started())
            return 1;
        lc::audio::BlockQueue queue;
        try {
            const uint32_t capacity = blockSize_ == 0 ? 0 : kRecordQueueSeconds * 8000 / blockSize_ + 1;
            queue = lc::audio::BlockQueue(blockSize_, capacity);
        } catch (const std::bad_alloc&) {
            errno = ENOMEM;
            return 0;
        }
        if (!sink_.start(blockSize_))
            return 0;
        std::lock_guard st(stateMutex_);
        std::swap(recordQueue_, queue);
        recordedSamples_ = 0;
        keyCut_.reset();
        recordWorkerRunning_ = true;
        recordSignal_ = false;
        audioState_ |= kRecording;
    }
    try {
        recordThread_ = std::thread(&CTDMAudioImpl::recordWorker, this);
    } catch (const std::system_error& e) {
        {
            std::lock_guard st(stateMutex_);
            recordWorkerRunning_ = false;
            audioState_ &= static_cast<uint8_t>(~kRecording);
        }
        std::lock_guard rec(recordMutex_);
        sink_.finish();
        errno = e.code().value();
        return 0;
    }
    return 1;
}

int CTDMAudioImpl::recStopLocked() {
    // The tick stops queuing blocks first: a worker draining a queue that the
    // tick keeps filling would otherwise hold the record lock for ever.
    std::optional<uint32_t> keyCut;
    {
        std::lock_guard st(stateMutex_);
        audioState_ &= static_cast<uint8_t>(~kRecording);
        recordWorkerRunning_ = false;
        recordWake_.notify();
        std::swap(keyCut, keyCut_);
    }
    if (recordThread_.joinable())
        recordThread_.join(); // it writes the blocks still queued first
    int error = 0;
    {
        lc::audio::BlockQueue drained; // freed after the locks are released
        std::lock_guard rec(recordMutex_);
        if (sink_.kind() == lc::audio::RecordKind::None) {
            errno = EBADF;
            return 0;
        }
        if (keyCut)
            sink_.cutTo(*keyCut);
        if (!sink_.finish())
            error = sink_.error();
        std::lock_guard st(stateMutex_);
        std::swap(recordQueue_, drained);
    }
    errno = error; // set last, so nothing after it overwrites the cause
    return error == 0 ? 1 : 0;
}

int CTDMAudioImpl::recStop() {
    std::lock_guard ctl(controlMutex_);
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
    std::lock_guard st(stateMutex_);
    if (audioState_ & (kPlaying | kRecording))
        return 0;
    std::swap(echoRing_, ring);
    echoWritePos_ = 0;
    audioState_ |= kEcho;
    return 1;
}

int CTDMAudioImpl::echoStop() {
    std::vector<uint8_t> ring; // freed after the lock is released
    std::lock_guard st(stateMutex_);
    audioState_ &= static_cast<uint8_t>(~kEcho);
    std::swap(echoRing_, ring);
    echoWritePos_ = 0;
    return 1;
}

int CTDMAudioImpl::putPcmData(const unsigned char* data, unsigned int len) {
    if (data == nullptr || len < pushBlock_.size())
        return 0; // a short buffer would be read past its end
    std::lock_guard st(stateMutex_);
    std::memcpy(pushBlock_.data(), data, pushBlock_.size());
    audioState_ |= kPushPending;
    return 1;
}
