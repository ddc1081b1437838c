// SPDX-License-Identifier: Apache-2.0
#include "commands.h"

#include <cmath>
#include <cstring>

#include "callerid_signal.h"
#include "channel_actions.h"
#include "channel_dsp.h"
#include "ctdm_audio_engine.h"
#include "dial_string.h"
#include "driver_command.h"
#include "gain_level.h"

namespace lc::engine {

namespace {

// Carries out one command, reading its arguments from io.in, 16-bit ones low byte first, and
// writing any reply to io.out. The Run functions divide the commands by locking: global settings
// and lock-free fields go through shared values, while the helpers that ring, dial or move gains
// and registers mostly run under the command mutex and reach the card through the core's driver
// calls. Buffer lengths are not tested again here, so each command may read and write only what
// its table row guarantees. Ringing, message waiting and caller ID share the channel's playout,
// which ReplaceSignal swaps under its own lock.
uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Mirror of U16: 0x1234 is stored as 0x34, 0x12. Needs two writable bytes at p.
void PutU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void SetCadence(Channel& ch, const uint8_t* in) {
    uint16_t v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = U16(in + 2 * i);
    // A second "on" time of 0 means a single burst, so the first pair fills all three: 1000, 4000,
    // 0, 0 becomes 1000, 4000 three times over. A third pair sent along with it is discarded.
    if (v[2] == 0) {
        v[2] = v[4] = v[0];
        v[3] = v[5] = v[1];
    }
    RingCadence& c = ch.cadence;
    c.on1.set(v[0]);
    c.off1.set(v[1]);
    c.on2.set(v[2]);
    c.off2.set(v[3]);
    c.on3.set(v[4]);
    c.off3.set(v[5]);
}

// Text of a caller-ID record field: up to its NUL, at most max characters.
std::string_view Field(const char* text, std::size_t max) {
    // The view points into the caller's record, which must outlive it. A field without a NUL ends
    // at max, so the scan stays inside the array.
    return {text, strnlen(text, max)};
}

// Gives the channel a new FSK signal (or none), playing at once or waiting for
// the ring cadence; the old one is freed outside the lock.
void ReplaceSignal(Channel& ch, std::unique_ptr<std::vector<int16_t>> signal, bool playNow) {
    {
        CallerIdPlayout& out = ch.callerIdOut;
        MutexLock lock(out.lock);
        // Only pointers change hands under the lock; afterwards the local holds the old signal.
        std::swap(out.signal, signal);
        out.position = 0;
        // Without a signal this is false even when playNow is set.
        out.playing = playNow && out.signal;
        out.finished = false;
    }
    signal.reset();
}

void Ring(TelephonyCore& core, Channel& ch, const CommandBuffers& io) LC_REQUIRES(core.commandMutex) {
    std::unique_ptr<std::vector<int16_t>> signal;
    // Without a record the signal stays null, and the replacement below clears any earlier caller
    // ID so that it is not sent with this ring.
    if (io.in) {
        CallerIdRecord record;
        // Copied rather than cast, since the input bytes need not be aligned for the record.
        std::memcpy(&record, io.in, sizeof record);
        signal = std::make_unique<std::vector<int16_t>>(dsp::BuildCallerIdSignal(
            Field(record.number, sizeof record.number - 1), Field(record.name, sizeof record.name - 1),
            Field(record.time, sizeof record.time - 1)));
    }
    ReplaceSignal(ch, std::move(signal), false);
    // Phase, timer and state are reset before the cadence step runs, so a ring command during
    // ringing starts the cadence over.
    ch.ringPhase = 0;
    ch.ringTimer = 0;
    ch.lineState = LineState::Ringing;
    RingCadenceStep(core, ch, true);
}

// The FSK goes out on the on-hook transmission feed at once; a ringing or
// lifted set cannot take it, and only the lamp follows.
void MessageWaiting(TelephonyCore& core, Channel& ch, const CommandBuffers& io)
    LC_REQUIRES(core.commandMutex) {
    const bool waiting = io.in[0] != 0;
    // Stored before the early return, so the flag changes even when no FSK is sent.
    ch.messageWaiting.set(waiting);
    if (ch.lineState == LineState::Ringing || (ch.status.get() & kStatusOffHook))
        return;
    // The signal is in place before the feed changes and the card is told to start.
    ReplaceSignal(ch, std::make_unique<std::vector<int16_t>>(dsp::BuildMessageWaitingSignal(waiting)), true);
    WriteRegister(core, ch, kRegLineFeed, kFeedOnHookTransmission, true);
    core.portCall(true, driver::CallerIdStart, ch);
}

void StopRing(TelephonyCore& core, Channel& ch) LC_REQUIRES(core.commandMutex) {
    ch.ringPhase = 0;
    ch.ringTimer = 0;
    // Only a ringing line goes back to Idle; any other state is kept. The feed is set to forward
    // in either case.
    if (ch.lineState == LineState::Ringing)
        ch.lineState = LineState::Idle;
    WriteRegister(core, ch, kRegLineFeed, kFeedForward, true);
}

void Dial(Channel& ch, const CommandBuffers& io) {
    // An empty input may come with a null pointer, so it leaves before the copy, and the last dial
    // string stays as it was.
    if (io.inLen == 0)
        return;
    const char* text = reinterpret_cast<const char*>(io.in);
    // Cut to leave room for the NUL. Only this raw copy is shortened; the conversion below reads
    // the whole input.
    const std::size_t rawLength = std::min<std::size_t>(io.inLen, kRawDialBytes - 1);
    std::memcpy(ch.lastDialString.data(), text, rawLength);
    ch.lastDialString[rawLength] = '\0';

    DialEntry* free = nullptr;
    // Searches from the read position, so entries fill in the order they are read. The entry just
    // behind the read position is never tried: with 4 entries, i runs over 0, 1 and 2.
    for (unsigned i = 0; i + 1 < kDialEntries; ++i) {
        DialEntry& entry = ch.dialRing[(ch.dialReadPosition + i) % kDialEntries];
        if (!entry.used) {
            free = &entry;
            break;
        }
    }
    // With no free entry the digits are dropped without an error; the raw string above has already
    // been replaced.
    if (!free)
        return;
    // Digits go straight into the entry from byte 2, behind command and port. The entry is not
    // marked used until it is complete, so leaving with no digits needs no undo.
    const std::size_t digits =
        ConvertDialString({text, io.inLen}, {free->request.data() + 2, kDialDigitsMax});
    if (digits == 0)
        return;
    free->request[0] = driver::Dial;
    free->request[1] = ch.slot.port;
    // Counts command and port too: 5 digits give 7.
    free->length = static_cast<uint8_t>(2 + digits);
    free->used = true;
    // A countdown already running is not restarted by a further dial string.
    if (ch.dialCountdown == 0)
        ch.dialCountdown = 2;
}

void GetGain(TelephonyCore& core, Channel& ch, bool pathB, const CommandBuffers& io)
    LC_REQUIRES(core.commandMutex) {
    uint8_t reply[platform::kReplyBytes] = {};
    const int count = core.portCall(true, driver::GainRead, ch, reply);
    // Covers both a failed call (-1) and a reply too short for the five bytes the level is
    // computed from.
    if (count < 5) {
        io.out[0] = 0;
        return;
    }
    std::span<const uint8_t, 5> r(reply, 5);
    io.out[0] = ch.slot.fxo ? FxoLevelFromReply(r, pathB) : FxsLevelFromReply(r, pathB);
}

void SetGain(TelephonyCore& core, Channel& ch, bool pathB, const CommandBuffers& io)
    LC_REQUIRES(core.commandMutex) {
    const uint8_t form = io.in[0];
    // The top bit of the form byte is the switch: 0x85 gives 1, 0x05 gives 0. The whole byte still
    // goes to the gain conversion below.
    const uint8_t sw[2] = {ch.slot.port, static_cast<uint8_t>(form >> 7)};
    core.driverCall(true, pathB ? driver::GainSwitchB : driver::GainSwitchA, ch.slot.card, sw, nullptr);
    const GainBytes g = ch.slot.fxo ? FxoGainBytes(form) : FxsGainBytes(form);
    const uint8_t value[3] = {ch.slot.port, g.whole, g.fine};
    // Sent whatever the switch call returned. The command mutex is held over both calls, so no
    // other gain command falls between them.
    core.driverCall(true, pathB ? driver::GainValueB : driver::GainValueA, ch.slot.card, value, nullptr);
}

// Register commands 209-214: the driver's reply bytes, or 0 when it failed.
void Register(TelephonyCore& core, uint8_t cmd, Channel& ch, const CommandBuffers& io)
    LC_REQUIRES(core.commandMutex) {
    uint8_t reply[platform::kReplyBytes] = {};
    uint8_t args[4] = {ch.slot.port, 0, 0, 0};
    uint8_t driverCmd = 0;
    std::size_t argc = 0;
    bool wide = false;
    switch (cmd) {
    case CMD_REG_READ:
        driverCmd = driver::RegisterRead, args[1] = io.in[0], argc = 2;
        break;
    case CMD_REG_WRITE:
        driverCmd = driver::RegisterWrite, args[1] = io.in[0], args[2] = io.in[1], argc = 3;
        break;
    case CMD_IND_READ:
        driverCmd = driver::IndirectRead, args[1] = io.in[0], argc = 2, wide = true;
        break;
    case CMD_IND_WRITE:
        // The caller sends the value low byte first and the driver takes it high byte first, so
        // the two are swapped: input 5, 0x34, 0x12 goes out as port, 5, 0x12, 0x34.
        driverCmd = driver::IndirectWrite, args[1] = io.in[0], args[2] = io.in[2], args[3] = io.in[1],
        argc = 4, wide = true;
        break;
    case CMD_AUX_READ:
        // The first input byte takes the place of the port, and the second argument stays 0.
        driverCmd = driver::AuxRead, args[0] = io.in[0], argc = 2;
        break;
    default: // CMD_AUX_WRITE
        driverCmd = driver::AuxWrite, args[0] = io.in[0], args[1] = io.in[1], argc = 2;
        break;
    }
    const int count = core.driverCall(true, driverCmd, ch.slot.card, {args, argc}, reply);
    if (wide) {
        // The value sits in reply bytes 0 and 2, byte 1 is skipped: 0x12, x, 0x34 gives 0x1234.
        // Fewer than three bytes give 0.
        const uint16_t value = count >= 3 ? static_cast<uint16_t>((reply[0] << 8) | reply[2]) : 0;
        PutU16(io.out, value);
    } else {
        io.out[0] = count >= 1 ? reply[0] : 0;
    }
}

} // namespace

uint32_t RunGlobalCommand(TelephonyCore& core, uint8_t cmd, const CommandBuffers& io) {
    EngineSettings& s = core.settings;
    switch (cmd) {
    case CMD_SET_FLASH_TIMING:
        s.flashMinimum.set(U16(io.in));
        s.flashMaximum.set(U16(io.in + 2));
        s.flashTime.set(U16(io.in + 4));
        break;
    case CMD_SET_CALLERID_MODE:
        // The decoders are created before the mode is stored, so each channel has had its call by
        // the time the new mode can be read.
        if (io.in[0] == LC_CALLERID_OFFHOOK_FSK) {
            for (auto& ch : core.channels)
                ch->dsp->createOffHookDecoder();
        }
        s.callerIdMode.set(io.in[0]);
        break;
    default: { // CMD_SET_LINE_GAIN
        float gain;
        // Copied because the input need not be aligned for a float; the bytes are taken in the
        // machine's own order.
        std::memcpy(&gain, io.in, sizeof gain);
        // A factor that is negative or not finite would turn the line into
        // full-scale noise or DC: refused, the gain in use stays.
        if (!std::isfinite(gain) || gain < 0.0f)
            return LC_ERR_BAD_VALUE;
        s.lineGain.set(gain);
        break;
    }
    }
    return LC_OK;
}

void RunLockFreeCommand(TelephonyCore&, uint8_t cmd, Channel& ch, const CommandBuffers& io) {
    switch (cmd) {
    case CMD_FXS_SET_CADENCE:
        SetCadence(ch, io.in);
        break;
    case CMD_GET_ECHO:
        io.out[0] = ch.echoFlag.get();
        break;
    case CMD_SET_ECHO:
        ch.echoFlag.set(io.in[0]);
        break;
    case CMD_GET_CARD_CAPS:
        io.out[0] = ch.capabilities.get();
        break;
    case CMD_GET_TEST_TONE:
        io.out[0] = ch.testToneFlag.get();
        break;
    // Any code without a case above ends up here and writes the test tone flag, so a new lock-free
    // command needs its own case.
    default: // CMD_SET_TEST_TONE
        ch.testToneFlag.set(io.in[0]);
        break;
    }
}

void RunUnlockedChannelCommand(TelephonyCore&, uint8_t cmd, Channel& ch, const CommandBuffers& io) {
    switch (cmd) {
    case CMD_GET_TONE:
        io.out[0] = ch.toneNumber.get();
        break;
    case CMD_GET_DETECT: {
        // Read once, so that the test and the reply use the same snapshot.
        const uint8_t flags = ch.detectFlags.get();
        // With the sent bit set, the reply has bit 7 cleared and bit 4 set, the other bits as
        // stored. The stored flags do not change.
        io.out[0] = (flags & kDetectSent) ? static_cast<uint8_t>((flags & 0x6F) | 0x10) : flags;
        break;
    }
    default: // CMD_PUT_PCM
        // Passes the full input length, which may exceed the one block the row demands.
        ch.audio->PutPcmData(io.in, io.inLen, 0);
        break;
    }
}

// A command added here has its row in command_table.cpp: its buffers are
// checked there, and the tick hands over the input bytes the row names.
void RunChannelCommand(TelephonyCore& core, uint8_t cmd, Channel& ch, const CommandBuffers& io)
    LC_REQUIRES(core.commandMutex) {
    switch (cmd) {
    case CMD_FXO_ONHOOK:
        OnHook(core, ch, true);
        break;
    case CMD_FXO_OFFHOOK:
        OffHook(core, ch, true);
        break;
    case CMD_FXO_FLASH:
        Flash(core, ch, true);
        break;
    case CMD_FXO_TONE_DETECT:
        // Every value other than LC_TONE_DETECT_ON switches detection off.
        ch.toneDetectMode.set(io.in[0] == LC_TONE_DETECT_ON ? LC_TONE_DETECT_ON : LC_TONE_DETECT_OFF);
        break;
    case CMD_FXS_STOP_RING:
        StopRing(core, ch);
        break;
    case CMD_FXS_RING:
        Ring(core, ch, io);
        break;
    case CMD_FXS_MESSAGE_WAITING:
        MessageWaiting(core, ch, io);
        break;
    case CMD_DIAL:
        Dial(ch, io);
        break;
    // Shares the code with the tick's direct path, so both give the same result; the mutex held
    // here is not needed for them.
    case CMD_GET_TONE:
    case CMD_GET_DETECT:
    case CMD_PUT_PCM:
        RunUnlockedChannelCommand(core, cmd, ch, io);
        break;
    case CMD_PLAY_TONE:
        // With the set on hook the request is ignored without an error.
        if (ch.status.get() & kStatusOffHook) {
            ch.toneResetRequest.set(true);
            ch.toneNumber.set(io.in[0]);
        }
        break;
    case CMD_SET_LED:
        SetLamp(core, ch, U16(io.in), U16(io.in + 2), true);
        break;
    case CMD_GET_GAIN_A:
    case CMD_GET_GAIN_B:
        GetGain(core, ch, cmd == CMD_GET_GAIN_B, io);
        break;
    case CMD_SET_GAIN_A:
    case CMD_SET_GAIN_B:
        SetGain(core, ch, cmd == CMD_SET_GAIN_B, io);
        break;
    case CMD_SET_DETECT:
        ch.detectFlags.set(io.in[0]);
        // Writing flags with the sent bit also asks for the write-back to be cleared, after the
        // new flags are stored.
        if (io.in[0] & kDetectSent)
            ch.writeBackClearRequest.set(true);
        break;
    case CMD_REG_READ:
    case CMD_REG_WRITE:
    case CMD_IND_READ:
    case CMD_IND_WRITE:
    case CMD_AUX_READ:
    case CMD_AUX_WRITE:
        Register(core, cmd, ch, io);
        break;
    default: // a code with no action
        break;
    }
}

} // namespace lc::engine
