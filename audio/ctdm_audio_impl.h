// SPDX-License-Identifier: Apache-2.0
// CTDMAudioImpl: the state behind one channel's CTDMAudio handle.
//
// Threads and what they call:
// - application threads: the public methods (through CTDMAudio);
// - the engine's tick: onPlayRefill and onRecordedBlock, and PutPcmData when
//   the application forwards a block from its event callback;
// - the process's audio worker pool (worker_pool.h): the play task
//   (servePlay) and the record task (serveRecord) of the object, each on at
//   most one worker at a time, the two possibly at once.
//
// Locks, always taken in this order, never the other way round:
// 1. controlMutex_  serialises the application's methods that start, stop or
//    replace something (loads, SeekTo, Play, Stop, Close, SaveTo*, RecStart,
//    RecStop). The tasks and the tick never take it.
// Fields say which lock guards them (LC_GUARDED_BY, checked by clang's
// -Wthread-safety).
// 2. sourceMutex_   guards source_ and playBlock_: held by the play task
//    for the whole of one block (file read, decoding) and by loads, SeekTo,
//    Play, Stop and Close, so a source is never replaced or freed while a
//    block is read from it and Stop returns only after the block in progress.
//    recordMutex_ guards sink_ and recordBlock_ likewise: held by the record
//    task while it writes and by SaveTo*, RecStart and RecStop.
// 3. stateMutex_    the short lock, never held across file I/O or an
//    allocation: the state bits, the refill request, the prepared play block,
//    the push block, the echo ring, the queue of recorded blocks and the
//    play request flag. It is the only lock the tick takes, so onPlayRefill
//    and onRecordedBlock never wait behind a disk; it inherits priority, so a
//    worker holding it runs at the real-time tick's priority until it lets go.
//    The tick queues the object's tasks without a lock (worker_pool.h): at
//    once when a refill finds no block prepared, otherwise for the pool's
//    next wake-up, at most one block period (and one frame) later.
//
// Play, and loads and SeekTo while playing, prepare the first blocks on the
// calling thread (a read of the source, as loading itself is), so the start
// of a prompt needs no worker wake-up.
// Loads, SeekTo, Play, Stop and Close wait for the play block in progress,
// and SaveTo*, RecStart and RecStop for the record block in progress, so an
// application that may face a slow disk calls them from its own threads
// rather than from the engine's event callback. IsPlayFinished, the getters,
// Pause, EchoStart, EchoStop and PutPcmData take only the short lock.
//
// Recorded blocks wait in a queue of kRecordQueueSeconds; a record task
// stalled longer than that loses the newest blocks, never the tick's time.
// They are written in the order the tick handed them over.
// A key received while recording marks where its tone began (onReceivedKey);
// the block in progress then may still hold the tone, the later ones hold
// the silence the detector writes over a held key, and the first of them
// louder than kQuietMeanSquare forgets the mark. RecStop with a mark ends
// the recording there, so a recording ended by a key keeps none of it.
//
// Audio crossing the object is 8 kHz mu-law, in blocks of blockSize bytes.
// The play task keeps up to kPreparedBlocks blocks prepared ahead (the
// prepared ring): a refill that finds one copies the oldest into the
// engine's destination at once, and asks for the play task only when kRefillMark
// or fewer remain, so the task runs once per several blocks, tops the ring
// up, and may be late by kRefillMark block periods without being heard. A
// refill that finds none (the first after Play when the task has not run
// yet, or a task late by more) leaves its destination to the task, which
// writes the block it serves into the latest one (with StoreShared) and then
// fills the ring. The engine reads that destination frame by frame from the
// refill on: a block written within one frame (10 ms) is heard whole; one
// written later has lost its first frame (or more) to the silence the engine
// already sent, and a destination not written at all before the next refill
// is a block period of silence. Both are counted (lateBlocks) after the first
// refill following Play. The play block is written over echo and a pushed
// block of the same refill. The source's last block is handed over like any
// other; the task runs the end-of-data stop only after that, so
// IsPlayFinished turns 1 once the last block is in the engine's buffer. That
// stop rewinds as Stop does (Stop returns only after the block in progress).
// Stop, Close, loads and SeekTo drop the prepared
// blocks (they belong to the old position); Pause keeps them for the next
// Play.
// Play leaves a destination still waiting in place, so the first block of the
// new play may go into the previous play's last refill; a source that ends on
// that block is finished before the next refill, which then finds nothing
// playing.
// No play request is lost: whoever sets playSignal_ (under the state lock)
// then schedules or posts the play task, and a task asked for while it runs
// runs once more, so a servePlay always begins after the latest request.
//
// The position (GetCurPos) is the end of the audio handed to the engine
// (handedPos_), not the source's read position, which runs up to
// kPreparedBlocks blocks (and an ADPCM block's decoding) ahead: a Pause that
// keeps the position, a Close and a later SeekTo to it lose nothing of what
// was prepared and not yet heard. Each prepared block keeps the source
// position after it, which becomes the position when the block is handed
// over; loads, SeekTo, Play from a new position and the rewinds set it to
// where they place the source.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "block_queue.h"
#include "linecard.h"
#include "pi_mutex.h"
#include "play_source.h"
#include "record_sink.h"
#include "thread_safety.h"
#include "worker_pool.h"

class CTDMAudioImpl {
  public:
    CTDMAudioImpl() = default;
    ~CTDMAudioImpl();
    CTDMAudioImpl(const CTDMAudioImpl&) = delete;
    CTDMAudioImpl& operator=(const CTDMAudioImpl&) = delete;

    // Play side.
    int loadPcmFile(const char* path, unsigned char format);
    int loadPcmResource(const ResourceModule* module, unsigned int id, unsigned char format,
                        const char* type);
    int loadWaveFile(const char* path);
    int loadWaveResource(const ResourceModule* module, unsigned int id, const char* type);
    unsigned long length() const { return source_.length(); }
    // Samples handed to the engine (see above).
    unsigned long position() const { return handedPos_.load(std::memory_order_relaxed); }
    int seekTo(unsigned long pos);
    int play();
    int pause();
    int stop();
    int close();
    int isPlayFinished();

    // Record side.
    int saveToPcmFile(const char* path, unsigned char format);
    int saveToWaveFile(const char* path);
    int recStart();
    int recStop();
    unsigned long recLength() const { return sink_.recordedLength(); }

    // Echo and push.
    int echoStart();
    int echoStop();
    int putPcmData(const unsigned char* data, unsigned int len); // len >= blockSize, or refused

    // Engine side (see ctdm_audio_engine.h).
    void setBlockSize(uint32_t blockSize);
    int onPlayRefill(uint8_t* dest, uint32_t count);
    int onRecordedBlock(const uint8_t* src, uint32_t count);
    void onReceivedKey(int32_t fromHandedEnd);

    // Refills finished: the block is in the destination and, for the source's
    // last block, the end-of-data stop is done. For tests and measurements that
    // wait for a block without touching the engine buffer.
    uint64_t refillsServed() const { return served_.load(std::memory_order_acquire); }
    // Blocks heard in part or not at all because the play task was late (see above).
    uint64_t lateBlocks() const { return lateBlocks_.load(std::memory_order_relaxed); }
    // Refills that asked for the play task; for tests and measurements.
    uint64_t playWakes() const { return playWakes_.load(std::memory_order_relaxed); }
    // Blocks prepared ahead, and the count at or below which a refill asks
    // for the play task to top them up (see above).
    static constexpr uint32_t kPreparedBlocks = 8;
    static constexpr uint32_t kRefillMark = 3;
    // Blocks the play task holds prepared for the next refills; for tests.
    uint32_t blocksPrepared();
    bool blockPrepared() { return blocksPrepared() > 0; }
    // The source lock, so a test can hold the play task between refills.
    lc::Mutex& sourceMutex() LC_RETURN_CAPABILITY(sourceMutex_) { return sourceMutex_; }
    // The pool serving this object; for tests and measurements.
    const lc::audio::WorkerPool& pool() const { return *pool_; }

  private:
    static constexpr uint8_t kPlaying = 1, kRecording = 2, kEcho = 4, kPushPending = 8;
    // Seconds of recorded blocks the tick can queue while the record task waits on a slow disk.
    static constexpr uint32_t kRecordQueueSeconds = 5;
    // Mean square of 16-bit samples at -45 dBm0 (0 dBm0 is 2.6e8): above a
    // line's noise, below soft speech. A block above it after a key is
    // more than the key and keeps the recording whole.
    static constexpr int64_t kQuietMeanSquare = 8200;
    // Bytes ahead of the write position that echo reads from the ring.
    static constexpr uint32_t kEchoReadAheadBytes = 4000;
    // The engine sends one 80-byte frame per 10 ms.
    static constexpr std::chrono::milliseconds kFramePeriod{10};

    // How long a play request at the mark may wait for the pool's next
    // wake-up: a block period (kRefillMark of them are still prepared).
    std::chrono::nanoseconds lazyDelay() const { return blockPeriod_; }
    // How long recorded blocks may wait for it: a small part of the queue's seconds.
    static constexpr std::chrono::milliseconds kRecordDelay{100};
    int finishLoad(bool loaded) LC_REQUIRES(sourceMutex_); // after dropPreparedLocked and the load
    // Stop's work, also the task's own stop at the end of the source.
    void stopLocked() LC_REQUIRES(sourceMutex_);
    // Before the source moves (loads, SeekTo).
    void dropPreparedLocked() LC_REQUIRES(sourceMutex_);
    // The source was placed.
    void placeHandedLocked() LC_REQUIRES(sourceMutex_, stateMutex_);
    void clearPreparedLocked() LC_REQUIRES(stateMutex_); // the prepared ring is emptied
    void prepareNowLocked() LC_REQUIRES(sourceMutex_);   // the ring filled here if playing
    void askForPlay() LC_REQUIRES(stateMutex_);          // playSignal_ set, the task scheduled now
    int recStopLocked() LC_REQUIRES(controlMutex_);
    void drainRecordLocked() LC_REQUIRES(recordMutex_); // every queued block written
    void servePlay();
    // One turn of servePlay; false when none is asked.
    bool serveTurnLocked() LC_REQUIRES(sourceMutex_);
    void serveRecord();

    uint32_t blockSize_ = 0;                 // bytes per block; set before the object is shared
    std::chrono::nanoseconds blockPeriod_{}; // blockSize_ at 8000 bytes a second

    // Declared first, so it outlives the tasks that run on it.
    std::shared_ptr<lc::audio::WorkerPool> pool_ = lc::audio::WorkerPool::Acquire();
    lc::audio::PoolTask playTask_{[](void* self) { static_cast<CTDMAudioImpl*>(self)->servePlay(); }, this};
    lc::audio::PoolTask recordTask_{[](void* self) { static_cast<CTDMAudioImpl*>(self)->serveRecord(); },
                                    this};

    lc::Mutex controlMutex_;

    lc::Mutex sourceMutex_;
    lc::audio::PlaySource source_; // sourceMutex_ (length/position readable anywhere)
    std::vector<uint8_t> playBlock_ LC_GUARDED_BY(sourceMutex_); // the block being served (blockSize bytes)

    lc::Mutex recordMutex_;
    lc::audio::RecordSink sink_; // recordMutex_ (recorded length readable anywhere)
    std::vector<uint8_t> recordBlock_ LC_GUARDED_BY(recordMutex_); // the block being written

    lc::audio::PiMutex stateMutex_;                         // priority inheritance: see pi_mutex.h
    uint8_t audioState_ LC_GUARDED_BY(stateMutex_) = 0;     // kPlaying | kRecording | kEcho | kPushPending
    uint32_t refillPending_ LC_GUARDED_BY(stateMutex_) = 0; // 1 from Play until a refill was served
    // The refill waiting for the task's block (the engine's buffer), or null.
    uint8_t* refillDest_ LC_GUARDED_BY(stateMutex_) = nullptr;
    uint32_t refillCount_ LC_GUARDED_BY(stateMutex_) = 0; // its size in bytes
    // The prepared ring, kPreparedBlocks blocks of blockSize bytes;
    // preparedCount_ of them, from preparedHead_ on, wait in order.
    std::vector<uint8_t> prepared_ LC_GUARDED_BY(stateMutex_);
    // Bytes the source delivered per block.
    std::array<uint32_t, kPreparedBlocks> preparedBytes_ LC_GUARDED_BY(stateMutex_){};
    // The source's delivered position after each block.
    std::array<uint32_t, kPreparedBlocks> preparedEnd_ LC_GUARDED_BY(stateMutex_){};
    std::atomic<uint32_t> handedPos_{0}; // written under stateMutex_, read anywhere: GetCurPos
    uint32_t preparedHead_ LC_GUARDED_BY(stateMutex_) = 0;
    uint32_t preparedCount_ LC_GUARDED_BY(stateMutex_) = 0;
    bool preparedEnded_ LC_GUARDED_BY(stateMutex_) = false; // the newest prepared block is the source's last
    bool lastHandedOver_ LC_GUARDED_BY(stateMutex_) =
        false; // the last block is in the engine's buffer, the stop is due
    bool
        playSignal_ LC_GUARDED_BY(stateMutex_) = false; // the play task has a block to serve or a stop to run
    lc::audio::BlockQueue
        recordQueue_ LC_GUARDED_BY(stateMutex_);              // blocks from the tick awaiting the record task
    uint32_t recordedSamples_ LC_GUARDED_BY(stateMutex_) = 0; // samples queued since RecStart
    // Where the last received key began, in samples since RecStart, while
    // only that key and quiet have been recorded after it.
    std::optional<uint32_t> keyCut_ LC_GUARDED_BY(stateMutex_);
    uint32_t blocksSinceKey_ LC_GUARDED_BY(stateMutex_) = 0;    // blocks queued since keyCut_ was set
    std::vector<uint8_t> pushBlock_ LC_GUARDED_BY(stateMutex_); // blockSize bytes
    std::vector<uint8_t> echoRing_ LC_GUARDED_BY(stateMutex_);  // (8000 / N + 1) * N bytes while echo runs
    uint32_t echoWritePos_ LC_GUARDED_BY(stateMutex_) = 0;      // byte offset in echoRing_
    std::atomic<uint64_t> served_{0};                           // refills finished (see refillsServed)
    std::chrono::steady_clock::time_point refillTime_ LC_GUARDED_BY(stateMutex_); // when refillDest_ was set
    std::atomic<uint64_t> lateBlocks_{0};                                         // see lateBlocks
    std::atomic<uint64_t> playWakes_{0};                                          // see playWakes
};

struct CTDMAudioAccess {
    static CTDMAudioImpl& impl(CTDMAudio& a) { return *a.impl_; }
};
