// SPDX-License-Identifier: Apache-2.0
// The per-channel model shared by the commands, the tick, the timer thread
// and the signal thread. One Channel per slot, created at open and deleted at
// close after every thread has stopped.
//
// Who touches what:
// - `guarded by the command mutex`: commands, the timer thread and the signal
//   thread, each holding TelephonyCore::commandMutex.
// - Shared<...> fields: read or written by the tick as well (lock-free).
// - `tick only`: the tick (and open/close while no thread runs).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "card_replies.h"
#include "channel_map.h"
#include "linecard.h"
#include "shared_value.h"
#include "thread_safety.h"

class CTDMAudio;

namespace lc::engine {

struct ChannelDsp; // detectors of the tick (channel_dsp.h)

inline constexpr unsigned kFrameBytes = 80; // 10 ms of 8 kHz mu-law
inline constexpr unsigned kDialEntries = 50;
inline constexpr unsigned kDialDigitsMax = 80;
inline constexpr unsigned kDialEntryBytes = 2 + kDialDigitsMax;
inline constexpr unsigned kRawDialBytes = 128;
inline constexpr unsigned kCallerIdDigitsMax = 126;

// Countdowns of the timer thread, in its 50 ms steps.
inline constexpr uint8_t kRearmSteps = 20;             // 1 s: hang-up detector off after a key or dialling
inline constexpr uint8_t kCallerIdRingWaitSteps = 120; // 6 s: off-hook FSK, waiting for a ring
inline constexpr uint8_t kCallerIdReceiveSteps = 60;   // 3 s: off-hook FSK, receiving the number

// Channel::lineState: the state EVT_LINE_STATE last reported (FXO), or the
// set's ring and hook state (FXS).
enum class LineState : uint8_t {
    CardLost = LC_LINE_UNREADY, // the card is gone: no call; the lamp blinks 2000/200 ms
    Idle = LC_LINE_IDLE,
    OffHook = LC_LINE_OFFHOOK,
    Ringing = LC_LINE_RINGING,
    NotReported = 0xFF // after open or the card's return: the timer thread reports it first
};

// On-hook caller-ID reception of an FXO channel (Channel::callerIdState).
// LC_CALLERID_FSK and _DTMF: a ring starts Receiving, the record (or the time
// without one) ends it in Reported, the ring's end goes back to Idle.
// LC_CALLERID_OFFHOOK_FSK walks every state in order, and Reported goes
// back to Idle when the ringing stops.
enum class CallerIdState : uint8_t {
    Idle = 0,
    FirstRing = 1,       // off-hook FSK: the first ring was seen; the tick seizes the line
    Receiving = 2,       // the tick decodes the signal
    NumberKept = 3,      // off-hook FSK: number decoded and the line released
    RingAfterNumber = 4, // off-hook FSK: the ring after the number; the tick reports it
    Reported = 5         // EVT_CALLER_ID raised for this call
};

// Detection flag bits (command 164).
inline constexpr uint8_t kDetectSent = 0x01;     // DTMF in the audio sent to the port (event 11)
inline constexpr uint8_t kDetectReceived = 0x10; // DTMF in the received audio (event 10)
inline constexpr uint8_t kDetectParked = 0x80;   // bit 4 parked here while the engine dials

// Status flag bits from the driver.
inline constexpr uint8_t kStatusOffHook = 0x01;
inline constexpr uint8_t kStatusRing = 0x04;     // FXO: the line is alerting
inline constexpr uint8_t kStatusDialling = 0x10; // FXO: the card is dialling
inline constexpr uint8_t kStatusFarEnd = 0x20;   // FXO, LC_CAP_FAR_END_CLEARED: the far end cleared
inline constexpr uint8_t kStatusCallerId = 0x40; // FXO, LC_CAP_EARLY_CALLER_ID: a record is pending
inline constexpr uint8_t kStatusIgnore = 0x80;   // FXS: report to be ignored

// A hook command's guard (commands 1-3): after an off-hook the opposite
// command waits out the guard time, and a flash ends with a deferred
// off-hook. While `deferred` is clear the countdown is the rest of the guard
// time; while it is set the countdown runs to the deferred command, which the
// timer thread issues when it expires. Guarded by the command mutex.
struct HookGuard {
    uint16_t countdown = 0; // 50 ms steps left
    bool deferred = false;  // the opposite command waits for the countdown

    bool guarding() const { return countdown != 0 && !deferred; }
    // One timer step: true when the deferred command is due now.
    bool step() {
        if (countdown == 0 || --countdown != 0 || !deferred)
            return false;
        deferred = false;
        return true;
    }
};

struct RingCadence {
    Shared<uint16_t> on1, off1, on2, off2, on3, off3; // ms
};

struct DialEntry {
    bool used = false;
    uint8_t length = 0;                             // request bytes: 2 + digits
    std::array<uint8_t, kDialEntryBytes> request{}; // driver command 6, port, digit codes
};

// The FSK signal of command 19 and its play-out. Guarded by `lock`: command 19
// and the timer thread lock it; the tick only try_locks it and skips the
// caller-ID play-out for a frame when it is busy (command 19 is then
// replacing the signal anyway). No I/O is done while it is held.
struct CallerIdPlayout {
    lc::Mutex lock;
    std::unique_ptr<std::vector<int16_t>> signal LC_GUARDED_BY(lock); // 8 kHz linear samples, or none
    uint32_t position LC_GUARDED_BY(lock) = 0;                        // samples played
    bool playing LC_GUARDED_BY(lock) = false;
    bool finished LC_GUARDED_BY(lock) = false; // used up by the tick; freed by the timer thread
};

struct Channel {
    ChannelSlot slot;    // read-only after open
    uint16_t number = 0; // channel number (event word)
    // Guarded by the command mutex: from open (or the card's return) until
    // the timer thread's first step on the channel has raised its first line
    // report, or found none due (a set rung before it) (first_report.h).
    bool firstReportDue = true;

    Shared<uint8_t> status;                           // last driver status flags
    LineState lineState = LineState::NotReported;     // guarded by the command mutex
    LineState lampStateApplied = LineState::CardLost; // timer thread only
    bool lampWaitingApplied = false;                  // timer thread only
    Shared<bool> messageWaiting;                      // command 20; the lamp blinks while idle
    uint32_t ringPhase = 0, ringTimer = 0;            // guarded by the command mutex; timer in 50 ms units
    RingCadence cadence;                              // command 17 writes without a lock
    HookGuard offHookGuard;                           // started by an off-hook; defers an on-hook
    HookGuard onHookGuard;                            // started by an on-hook or a flash; defers an off-hook
    uint8_t dialCountdown = 0;                        // guarded by the command mutex; 50 ms units
    std::array<DialEntry, kDialEntries> dialRing{};   // guarded by the command mutex
    uint8_t dialReadPosition = 0;                     // guarded by the command mutex
    std::array<char, kRawDialBytes> lastDialString{}; // guarded by the command mutex
    bool dialling = false;                            // guarded by the command mutex
    Shared<bool> flashPending;
    Shared<uint8_t> rearmCountdown;   // 50 ms units
    uint8_t fxsOnHookTimer = 0;       // guarded by the command mutex; 50 ms units
    uint16_t lampOn = 0, lampOff = 0; // guarded by the command mutex; 50 ms units
    uint16_t lampOnCountdown = 0, lampOffCountdown = 0;
    Shared<uint8_t> toneNumber;    // 0 none, n plays tone n - 1
    Shared<bool> toneResetRequest; // command 131 asks the tick to reset the tone unit
    Shared<uint8_t> detectFlags{kDetectReceived};
    Shared<bool> writeBackClearRequest; // command 164 asks the tick to clear write-back
    Shared<uint8_t> toneDetectMode{LC_TONE_DETECT_ON};
    Shared<bool> hangupArmed;
    Shared<uint8_t> capabilities; // LC_CAP_ bits of the card; set at open and when the card comes back
    Shared<uint8_t> echoFlag;
    Shared<uint8_t> testToneFlag;
    Shared<uint32_t> rxSilence, txSilence; // frames in a row below the energy threshold

    // On-hook caller-ID reception.
    Shared<CallerIdState> callerIdState;
    Shared<uint32_t> callerIdFrames;  // frames counted while Receiving
    Shared<uint32_t> callerIdLastKey; // frame counter at the last caller-ID digit
    Shared<uint8_t> callerIdTimeout;  // off-hook FSK time-out, 50 ms units

    CallerIdPlayout callerIdOut; // FXS: command 19's signal

    // In TelephonyCore::dsp; tick only, except the off-hook decoder pointer inside.
    ChannelDsp* dsp = nullptr;
    // After the fields the tick reads (PrefetchChannel stops at dsp):
    // A record the card handed over before the ring (LC_CAP_EARLY_CALLER_ID),
    // raised when the ringing begins. Signal thread, under the command mutex.
    platform::EarlyCallerId heldCallerId;
    bool callerIdHeld = false;
    // Created at open, deleted at close (before dsp: its workers stop first).
    std::unique_ptr<CTDMAudio> audio;
    ~Channel();
};

} // namespace lc::engine
