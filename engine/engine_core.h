// SPDX-License-Identifier: Apache-2.0
// TelephonyCore: everything the commands and the three loops share: engine
// state, global settings, cards, channel map, channels, the two mutexes and
// the event callback. The loops are plain functions over it (tick.h,
// timer_step.h, signal_step.h) so that tests run them step by step on fake
// cards; TelephonyEngine owns one core and the threads that call the loops.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "audio_readiness.h"
#include "card_device.h"
#include "card_replies.h"
#include "channel.h"
#include "channel_dsp_block.h"
#include "channel_map.h"
#include "event_fd.h"
#include "linecard.h"
#include "local_time.h"
#include "posted_requests.h"
#include "shared_value.h"
#include "thread_safety.h"

namespace lc::engine {

using lc::Mutex;
using lc::MutexLock;

enum class EngineState : uint8_t { NeverOpened = 0, Opening = 1, Open = 2, Closing = 3, Closed = 4 };

// Global settings: set at open, changed by commands 5, 6 and 7 without a lock.
struct EngineSettings {
    Shared<uint16_t> flashMinimum, flashMaximum, flashTime; // ms
    Shared<uint8_t> callerIdMode;                           // 0 FSK, 1 DTMF, 2 off-hook FSK
    Shared<float> lineGain{1.0f};                           // factor on received FXO audio
    uint8_t countryIndex = 0;                               // read-only while open
    uint8_t countryCode = 2;                                // country index + 2, for driver command 2
    bool linearBlocks = false;                              // block format 0: 16-bit linear blocks
    uint32_t blockSize = 160;                               // bytes per play/record block
};

struct TelephonyCore {
    Shared<EngineState> state{EngineState::NeverOpened};
    Shared<bool> running;
    EngineSettings settings;

    std::vector<std::unique_ptr<platform::CardDevice>> cards; // set at open, read-only while open
    platform::AudioReadiness audioReady;                      // over the cards' audio, set at open
    std::vector<uint8_t> cardsToRead; // tick only: by card, read in this tick (sized at open)
    std::vector<std::unique_ptr<platform::EventFd>> cardEvents; // one status eventfd per card
    // Per card: its driver closed the connection and it is not back yet.
    // Written by the signal thread; sized at open.
    std::vector<bool> lostCards LC_GUARDED_BY(driverMutex);
    // Per card: a status change waits for the first reports of the card's
    // channels (first_report.h). Sized at open, before the threads start.
    std::vector<bool> statusHeld LC_GUARDED_BY(commandMutex);
    ChannelMap map;
    std::vector<std::unique_ptr<Channel>> channels; // by slot
    ChannelDspBlock dspBlock; // by slot; cleared after the channels (their audio writes into it)

    // Serialises commands; also held by the timer and signal threads while
    // they work on a channel. Never held while calling back. It guards the
    // Channel fields marked "guarded by the command mutex": every function
    // that touches them is LC_REQUIRES(core.commandMutex). Taken before
    // driverMutex, never after it.
    Mutex commandMutex;
    // Serialises every driver call (driverCall). Never taken by the tick.
    Mutex driverMutex;

    PostedRequests posted;  // tick -> signal thread
    platform::EventFd wake; // wakes the signal thread (posted requests, close)

    LC_EventCallback callback = nullptr;
    uintptr_t userData = 0;
    LocalTimeFunction localTime = LocalTimeNow;

    // Written by the tick only; read by any thread (LC_TickCount).
    std::atomic<uint64_t> ticks{0};
    // Events of the timer and signal threads dropped by a full PendingEvents.
    std::atomic<uint64_t> droppedEvents{0};
    // Tick only.
    std::atomic<bool> tickBusy{false};
    std::array<uint8_t, kMapPortsPerCard * kFrameBytes> readBuffer{};
    std::array<uint8_t, kMapPortsPerCard * kFrameBytes> writeBuffer{};

    // Raises an event for a slot's channel. Call with no engine lock held.
    void raise(const Channel& channel, uint16_t code, uintptr_t value) const;
    void raiseOnChannel(uint16_t channelNumber, uint16_t code, uintptr_t value) const;

    // The driver call wrapper: sends `command` with `args` as the request
    // bytes after byte 0 to a card, under the driver mutex, and copies the
    // reply into reply (80 bytes, may be null). Returns the reply byte count,
    // or -1 after printing "ERROR: DeviceIoControl returns %0x." on a failed
    // call. fromApplication: raises LC_ERR_OPENING while the engine is Opening.
    // A lost card fails every call at once and silently (its loss was reported
    // by EVT_CARD_LOST).
    int driverCall(bool fromApplication, uint8_t command, unsigned card, std::span<const uint8_t> args,
                   uint8_t* reply, int passFd = -1) LC_EXCLUDES(driverMutex);
    // Driver command 2 to a card with the country code and the card's status
    // eventfd (cardEvents[card]); false when the call fails or the reply is
    // too short for the card's ports.
    bool readCardInfo(unsigned card, platform::CardInfo& info) LC_EXCLUDES(driverMutex);
    // A request of [command, port] for a channel's port.
    int portCall(bool fromApplication, uint8_t command, const Channel& channel, uint8_t* reply = nullptr)
        LC_EXCLUDES(driverMutex);

    // Tick: queues a [command, port] request for the signal thread and wakes it.
    void post(const Channel& channel, uint8_t command);
    // Signal thread: sends every posted request and runs every handed-over
    // command, in the order posted.
    void sendPosted() LC_EXCLUDES(commandMutex, driverMutex);
    // Per card: lost, read under the driver mutex.
    bool cardLost(unsigned card) LC_EXCLUDES(driverMutex);
};

} // namespace lc::engine
