// SPDX-License-Identifier: Apache-2.0
#include "tick.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "channel_dsp.h"
#include "ctdm_audio_engine.h"
#include "driver_command.h"
#include "g711.h"
#include "tick_commands.h"

namespace lc::engine {

namespace {

// Set while this thread runs RunTick: commands from the callback are handed over.
thread_local bool tOnTickThread __attribute__((tls_model("initial-exec"))) = false;

using Tones = dsp::CallProgressToneUnit;
using enum CallerIdState;
using Frame = std::array<uint8_t, kFrameBytes>;
using Linear = std::array<int16_t, kFrameBytes>;

// One period of a 400 Hz sine in mu-law (20 samples), the test tone.
constexpr std::array<uint8_t, 20> kTestTonePeriod = {0xFF, 0xA4, 0x95, 0x8D, 0x8A, 0x89, 0x8A,
                                                     0x8D, 0x95, 0xA4, 0xFF, 0x24, 0x15, 0x0D,
                                                     0x0A, 0x09, 0x0A, 0x0D, 0x15, 0x24};
// The test tone is copied in as whole 20-sample periods starting at sample 0, so a frame length
// that is not a multiple of 20 would overrun the frame on the last copy and break the phase
// between frames.
static_assert(kFrameBytes % kTestTonePeriod.size() == 0, "a frame holds whole periods of the test tone");
constexpr uint32_t kCallerIdTimeoutFrames = 600; // mode 0: 6 s without a message
constexpr uint32_t kCallerIdDigitGapFrames = 40; // mode 0: 400 ms after the last digit

void Decode(const Frame& frame, Linear& lin) {
    for (unsigned k = 0; k < kFrameBytes; ++k)
        lin[k] = dsp::UlawToLinear(frame[k]);
}

void Encode(const Linear& lin, Frame& frame) {
    for (unsigned k = 0; k < kFrameBytes; ++k)
        frame[k] = dsp::LinearToUlaw(lin[k]);
}

// The sum of magnitudes over one whole frame, not an average, so kSilenceEnergy has to be read
// against the frame length. At 80 samples the largest possible sum is 80 * 32768 = 2621440, well
// inside an int32_t.
int32_t Energy(const Linear& lin) {
    int32_t sum = 0;
    for (int16_t s : lin)
        sum += s < 0 ? -static_cast<int32_t>(s) : s;
    return sum;
}

// Answer of the call-progress unit to the class of event 4 (LC_TONE_...),
// or kNoToneClass.
uint8_t ClassOf(int answer) {
    // Answers that are not verdicts, kExamining and kNotReady among them, end in the default
    // branch. The class alone cannot tell them apart, which is why fxoOffHook also tests the raw
    // answer before it raises an event.
    switch (answer) {
    case Tones::kDialTone:
    case Tones::kNoTone:
        return LC_TONE_DIAL;
    case Tones::kBusy:
        return LC_TONE_BUSY;
    case Tones::kRingback:
        return LC_TONE_RINGBACK;
    case Tones::kCongestion:
        return LC_TONE_CONGESTION;
    case Tones::kUnknownTone:
        return LC_TONE_UNKNOWN;
    default:
        return kNoToneClass;
    }
}

// Cuts text to size - 1 characters and zeroes the rest, so dest is terminated and holds no stale
// bytes: size 4 with "12345" gives "123" and a zero. size must be at least 1, since size - 1 would
// wrap at 0.
void CopyField(char* dest, std::size_t size, const char* text) {
    const std::size_t n = strnlen(text, size - 1);
    std::memcpy(dest, text, n);
    std::memset(dest + n, 0, size - n);
}

// What is left of a received frame once the card's detectors have run:
// nothing, its recording, or the received keys' detector and its recording.
enum class AfterDetectors : uint8_t { Nothing, Record, KeysAndRecord };

// One channel's frame in two steps around the DTMF detectors of the whole
// card, which run together (DtmfDetector::analyseAcross): received() and
// sent() do everything up to the detector and stage the frame in it, the
// End steps take the detector's answer and do the rest.
class ChannelTick {
  public:
    // Made anew for each step and holding nothing but references; whatever must last from frame to
    // frame lives in Channel or ChannelDsp. ch.dsp must not be null.
    ChannelTick(TelephonyCore& core, Channel& ch) : core_(core), ch_(ch), dsp_(*ch.dsp) {}

    AfterDetectors received(Frame& frame);
    void receivedEnd(Frame& frame, AfterDetectors after);
    // True when the frame is staged in the sent keys' detector.
    bool sent(Frame& frame);
    void sentEnd(Frame& frame, bool staged);

  private:
    AfterDetectors fxoOffHook(Frame& frame);
    AfterDetectors fxsOffHook(Frame& frame);
    void echoCancel(Linear& lin, unsigned referenceOffset);
    AfterDetectors stageReceivedDtmf(const Frame& frame);
    void receivedKey(char key);
    void record(const Frame& frame);
    void callerIdReception(Frame& frame);
    void callerIdFsk(Frame& frame);
    void callerIdDtmf(Frame& frame);
    void callerIdOffHook(const Frame& frame);
    void reportCallerId(const char* number, const char* name);
    void clearDigits();
    bool playCallerIdSignal(Frame& frame);
    void playSource(Frame& frame);
    void playBuffer(Frame& frame);
    // Forgetting the last tone class lets the first tone of the next call raise an event even if
    // it has the same class as the one that ended this call.
    void hangUp() {
        core_.post(ch_, driver::FxoOnHook);
        dsp_.lastToneClass = kNoToneClass;
    }

    TelephonyCore& core_;
    Channel& ch_;
    ChannelDsp& dsp_;
};

// Chooses the path by port type and hook state: FXO off hook gets the full line processing, FXO on
// hook listens for caller ID, FXS off hook gets echo cancelling and keys, and FXS on hook is
// ignored. The result is handed to receivedEnd, so a flag changed between the two steps cannot
// make it finish a detector that was never staged.
AfterDetectors ChannelTick::received(Frame& frame) {
    if (ch_.writeBackClearRequest.takeRequest()) {
        dsp_.rxDtmf.setWriteBack(false);
        dsp_.txDtmf.setWriteBack(false);
    }
    const bool offHook = ch_.status.get() & kStatusOffHook;
    if (ch_.slot.fxo) {
        if (offHook)
            return fxoOffHook(frame);
        callerIdReception(frame);
    } else if (offHook) {
        return fxsOffHook(frame);
    }
    return AfterDetectors::Nothing;
}

void ChannelTick::receivedEnd(Frame& frame, AfterDetectors after) {
    // finish() gets the frame writable and runs before record(), so the recording holds the frame
    // as the detector leaves it.
    if (after == AfterDetectors::KeysAndRecord)
        if (const char key = dsp_.rxDtmf.finish(frame))
            receivedKey(key);
    if (after != AfterDetectors::Nothing)
        record(frame);
}

// The current tick's outgoing frame is not in the ring yet, because TickCard handles the received
// direction first. Example with 4 history frames of 80 samples: ring is 320, and an offset of 300
// takes 20 samples from the end and then 60 from the start.
void ChannelTick::echoCancel(Linear& lin, unsigned referenceOffset) {
    // The reference: a frame's worth of the history ring from the offset,
    // in at most two straight runs.
    const unsigned ring = dsp_.txFrames * kFrameBytes;
    const unsigned from = referenceOffset % ring;
    const unsigned first = std::min(kFrameBytes, ring - from);
    Linear ref;
    for (unsigned k = 0; k < first; ++k)
        ref[k] = dsp::UlawToLinear(dsp_.txHistory[from + k]);
    for (unsigned k = first; k < kFrameBytes; ++k)
        ref[k] = dsp::UlawToLinear(dsp_.txHistory[k - first]);
    dsp_.echo.process(lin, ref);
}

AfterDetectors ChannelTick::fxoOffHook(Frame& frame) {
    Linear lin;
    Decode(frame, lin);
    bool changed = false;
    if (ch_.echoFlag.get() & 1) {
        // txIndex is the slot to be overwritten next, hence the oldest frame; this reference
        // starts 60 samples into the second oldest. The sum can run past the end of the ring, and
        // echoCancel wraps it.
        echoCancel(lin, ((dsp_.txIndex + 1) % dsp_.txFrames) * kFrameBytes + 60);
        changed = true;
    }
    // A gain of exactly 1 leaves the samples alone, so without echo cancelling the frame's bytes
    // are not encoded again.
    const float gain = core_.settings.lineGain.get();
    if (gain != 1.0f) {
        // Clamping comes before the narrowing to 16 bits, so loud samples saturate instead of
        // wrapping: 20000 at gain 2 becomes 32767, not a negative value.
        for (int16_t& s : lin)
            s = static_cast<int16_t>(std::clamp(std::lrint(s * gain), -32768L, 32767L));
        changed = true;
    }
    if (changed)
        Encode(lin, frame);

    if (ch_.toneDetectMode.get() == LC_TONE_DETECT_ON) {
        const int answer = dsp_.tones.classify(lin);
        const uint8_t cls = ClassOf(answer);
        const uint8_t last = dsp_.lastToneClass;
        const bool busyOrCongestion = answer == Tones::kBusy || answer == Tones::kCongestion;
        // Hanging up takes two verdicts. The first busy raises EVT_TONE, resets the classifier and
        // is stored; the next busy or congestion verdict finds it stored and hangs up. Unfinished
        // answers in between leave the stored class alone, while another class, such as ringback,
        // replaces it and the count starts over.
        if (busyOrCongestion && (last == LC_TONE_BUSY || last == LC_TONE_CONGESTION)) {
            hangUp();
        } else if (cls != last && answer != Tones::kExamining && answer != Tones::kNotReady) {
            dsp_.tones.reset();
            dsp_.lastToneClass = cls;
            core_.raise(ch_, EVT_TONE, cls);
        }
    }
    // A card that reports the far end's clearing needs no hang-up tone detector.
    const bool farEndReported = ch_.capabilities.get() & LC_CAP_FAR_END_CLEARED;
    // process() stands before the hangupArmed test so that the detector keeps following the line
    // while disarmed; swapping the two would leave gaps in what it hears.
    if (!farEndReported && dsp_.hangup.process(lin) && ch_.hangupArmed.get())
        hangUp();

    // Hanging up on silence needs both directions quiet for more than kSilenceHangupFrames frames.
    // Sound in either direction clears both counters, here and in sent(), where txSilence is
    // counted.
    if (Energy(lin) < kSilenceEnergy) {
        const uint32_t rx = ch_.rxSilence.get() + 1;
        ch_.rxSilence.set(rx);
        if (rx > kSilenceHangupFrames && ch_.txSilence.get() > kSilenceHangupFrames) {
            hangUp();
            ch_.rxSilence.set(0);
            ch_.txSilence.set(0);
        }
    } else {
        ch_.rxSilence.set(0);
        ch_.txSilence.set(0);
    }
    return stageReceivedDtmf(frame);
}

AfterDetectors ChannelTick::fxsOffHook(Frame& frame) {
    if (ch_.echoFlag.get() & 1) {
        Linear lin;
        Decode(frame, lin);
        echoCancel(lin, dsp_.txIndex * kFrameBytes); // the oldest frame
        Encode(lin, frame);
    }
    return stageReceivedDtmf(frame);
}

AfterDetectors ChannelTick::stageReceivedDtmf(const Frame& frame) {
    // With detection off or a flash pending, the frame skips the key detector but is still
    // recorded, so the recording has no gap.
    if (!(ch_.detectFlags.get() & kDetectReceived) || ch_.flashPending.get())
        return AfterDetectors::Record;
    dsp_.rxDtmf.stage(frame);
    return AfterDetectors::KeysAndRecord;
}

// The position is signed because a key may have begun before the current block. With 160 samples
// recorded and a frame of 80, an onset 240 samples ago gives 0, and one 320 ago gives -80.
void ChannelTick::receivedKey(char key) {
    // The frame is recorded after this: the key's onset, from the end of
    // the recorded audio handed over.
    audio::OnReceivedKey(*ch_.audio, static_cast<int32_t>(dsp_.recordPosition + kFrameBytes) -
                                         static_cast<int32_t>(dsp_.rxDtmf.keyOnsetAgo()));
    if (ch_.slot.fxo) {
        // A received key disarms the hang-up tone detector and starts the countdown to re-arming.
        // This frame has already been through that detector, so the change counts from the next
        // one.
        ch_.hangupArmed.set(false);
        ch_.rearmCountdown.set(kRearmSteps);
    }
    core_.raise(ch_, EVT_DTMF, static_cast<uint8_t>(key));
}

// A frame may straddle blocks: with blocks of 100 samples and frames of 80, the second frame adds
// 20, delivers the block and puts its other 60 at the start of the next. blockSamples must not be
// 0, or the loop would never advance.
void ChannelTick::record(const Frame& frame) {
    for (std::size_t done = 0; done < frame.size();) {
        const std::size_t n =
            std::min<std::size_t>(frame.size() - done, dsp_.blockSamples - dsp_.recordPosition);
        std::memcpy(&dsp_.record[dsp_.recordPosition], &frame[done], n);
        dsp_.recordPosition += static_cast<uint32_t>(n);
        done += n;
        if (dsp_.recordPosition < dsp_.blockSamples)
            continue;
        dsp_.recordPosition = 0;
        // This call must come before the expansion below, as it takes the block in mu-law.
        audio::OnRecordedBlock(*ch_.audio, dsp_.record.data(), dsp_.blockSamples);
        if (dsp_.linearBlocks) {
            // Expands in place from the last sample down: sample i is written to bytes 2i and 2i +
            // 1, which hold mu-law samples already converted. Going upwards, sample 0 would
            // overwrite sample 1 before it was read. The buffer needs two bytes per sample.
            for (uint32_t i = dsp_.blockSamples; i-- > 0;) {
                const int16_t sample = dsp::UlawToLinear(dsp_.record[i]);
                std::memcpy(&dsp_.record[2 * i], &sample, sizeof sample);
            }
        }
        // The event carries a pointer to the recording buffer itself, and later samples overwrite
        // it from the start, so a receiver that keeps the audio must copy it during the callback.
        core_.raise(ch_, EVT_RECORD_BLOCK, reinterpret_cast<uintptr_t>(dsp_.record.data()));
    }
}

void ChannelTick::clearDigits() {
    dsp_.callerIdDigitCount = 0;
    // The zero fill also ends the string: UnframeDtmfNumber finds the length with strlen, so
    // leftovers of a longer number would be appended to a shorter one.
    dsp_.callerIdDigits.fill(0);
}

// DTMF caller ID arrives framed: a start code (A, or D where the exchange
// uses it), the digits, an end code (C, or #). The number is the digits
// alone: the end code is cut off in place and the start code skipped.
const char* UnframeDtmfNumber(char* keys) {
    // "A123C" becomes "123", and "123" stays as it is. The end code goes first, so a lone "C"
    // leaves an empty string and keys[0] is not examined. The result points into keys and must be
    // used before the digits are cleared.
    std::size_t n = std::strlen(keys);
    if (n > 0 && (keys[n - 1] == 'C' || keys[n - 1] == '#'))
        keys[--n] = '\0';
    return n > 0 && (keys[0] == 'A' || keys[0] == 'D') ? keys + 1 : keys;
}

void ChannelTick::reportCallerId(const char* number, const char* name) {
    // The record lives on this stack frame, so the pointer in the event is good only until raise()
    // returns.
    CallerIdRecord record{};
    CopyField(record.number, sizeof record.number, number);
    CopyField(record.name, sizeof record.name, name);
    core_.localTime(record.time);
    core_.raise(ch_, EVT_CALLER_ID, reinterpret_cast<uintptr_t>(&record));
}

void ChannelTick::callerIdReception(Frame& frame) {
    switch (core_.settings.callerIdMode.get()) {
    case LC_CALLERID_FSK:
        callerIdFsk(frame);
        break;
    case LC_CALLERID_DTMF:
        callerIdDtmf(frame);
        break;
    case LC_CALLERID_OFFHOOK_FSK:
        callerIdOffHook(frame);
        break;
    default:
        break;
    }
}

// Runs the FSK and DTMF decoders side by side on each frame while the state is Receiving. A
// complete FSK message is reported at once; otherwise the digits collected so far are reported
// after the gap or the time-out.
void ChannelTick::callerIdFsk(Frame& frame) {
    if (ch_.callerIdState.get() != Receiving) {
        // Dropping the window flag outside Receiving makes the next entry into Receiving start
        // with reset decoders and no old digits.
        dsp_.callerIdWindow = false;
        return;
    }
    if (!dsp_.callerIdWindow) { // ringing began: a new message
        dsp_.callerIdWindow = true;
        dsp_.fsk.reset();
        dsp_.cidDtmf.reset();
        clearDigits();
    }
    Linear lin;
    Decode(frame, lin);
    const uint32_t frames = ch_.callerIdFrames.get();
    if (const char key = dsp_.cidDtmf.process(frame)) {
        if (dsp_.callerIdDigitCount < kCallerIdDigitsMax)
            dsp_.callerIdDigits[dsp_.callerIdDigitCount++] = key;
        ch_.callerIdLastKey.set(frames);
    }
    if (dsp_.fsk.process(lin)) {
        // Only the caller whose replace() succeeds reports, so a state changed meanwhile by
        // another thread yields no second event.
        if (ch_.callerIdState.replace(Receiving, Reported)) {
            const dsp::CallerIdMessage& message = dsp_.fsk.message();
            reportCallerId(message.number, message.name);
        }
        clearDigits();
        return;
    }
    ch_.callerIdFrames.set(frames + 1);
    // A last key at frame 100 ends the number once the count reaches 141, as the difference must
    // exceed 40. The time-out below needs no digits and then reports an empty number.
    const bool digitsDone =
        dsp_.callerIdDigitCount > 0 && frames + 1 - ch_.callerIdLastKey.get() > kCallerIdDigitGapFrames;
    if ((frames + 1 >= kCallerIdTimeoutFrames || digitsDone) &&
        ch_.callerIdState.replace(Receiving, Reported)) {
        reportCallerId(UnframeDtmfNumber(dsp_.callerIdDigits.data()), "");
        clearDigits();
    }
}

// Here the digits come before the state becomes Receiving: they are gathered while Idle, and the
// first frame that sees Receiving reports them, even if there are none. Digits beyond
// kCallerIdDigitsMax are dropped.
void ChannelTick::callerIdDtmf(Frame& frame) {
    const CallerIdState state = ch_.callerIdState.get();
    if (state == Idle) {
        if (const char key = dsp_.cidDtmf.process(frame); key && dsp_.callerIdDigitCount < kCallerIdDigitsMax)
            dsp_.callerIdDigits[dsp_.callerIdDigitCount++] = key;
    } else if (state == Receiving && ch_.callerIdState.replace(Receiving, Reported)) {
        reportCallerId(UnframeDtmfNumber(dsp_.callerIdDigits.data()), "");
        clearDigits();
    }
}

// Takes the line off hook to receive the number, puts it back on hook, and holds the number until
// the state becomes RingAfterNumber. Each step moves on through replace(), so a time-out that
// changes the state first wins.
void ChannelTick::callerIdOffHook(const Frame& frame) {
    switch (ch_.callerIdState.get()) {
    case FirstRing:
        if (ch_.callerIdState.replace(FirstRing, Receiving)) {
            // Old number and decoder state are cleared before the off-hook request is posted, so
            // nothing from an earlier call can be taken for this one's number.
            dsp_.offHookNumber.fill(0);
            if (dsp::JclipReceiver* decoder = dsp_.offHookDecoder())
                decoder->reset();
            ch_.callerIdTimeout.set(kCallerIdReceiveSteps);
            core_.post(ch_, driver::FxoOffHook);
        }
        break;
    case Receiving:
        if (dsp::JclipReceiver* decoder = dsp_.offHookDecoder()) {
            Linear lin;
            Decode(frame, lin);
            if (decoder->process(lin) && ch_.callerIdState.get() == Receiving) {
                // The number is stored before the state becomes NumberKept, so whoever sees that
                // state finds it complete.
                CopyField(dsp_.offHookNumber.data(), dsp_.offHookNumber.size(), decoder->number());
                if (ch_.callerIdState.replace(Receiving, NumberKept)) {
                    ch_.callerIdTimeout.set(kCallerIdRingWaitSteps);
                    core_.post(ch_, driver::FxoOnHook);
                } else {
                    dsp_.offHookNumber.fill(0); // the time-out ended the reception first
                }
            }
        }
        break;
    case RingAfterNumber:
        if (ch_.callerIdState.replace(RingAfterNumber, Reported))
            reportCallerId(dsp_.offHookNumber.data(), "");
        break;
    default:
        break;
    }
}

bool ChannelTick::playCallerIdSignal(Frame& frame) {
    CallerIdPlayout& out = ch_.callerIdOut;
    // The tick must not wait for a thread that holds the playout. If the lock is taken, this frame
    // goes to the other sources and the position stays put, so the signal resumes where it
    // stopped.
    if (!out.lock.try_lock())
        return false;
    MutexLock lock(out.lock, std::adopt_lock);
    if (!out.playing || !out.signal)
        return false;
    const std::vector<int16_t>& signal = *out.signal;
    // The last piece may be short, and the remainder of the frame keeps the 0xFF silence TickCard
    // put there. A signal of 200 samples goes out as 80, 80 and 40 samples, the last followed by
    // 40 of silence.
    const std::size_t count = std::min<std::size_t>(kFrameBytes, signal.size() - out.position);
    for (std::size_t k = 0; k < count; ++k)
        frame[k] = dsp::LinearToUlaw(signal[out.position + k]);
    out.position += static_cast<uint32_t>(count);
    if (out.position >= signal.size()) {
        out.playing = false;
        out.finished = true;
        core_.post(ch_, driver::CallerIdStop);
    }
    return true;
}

// Copies from the shared play buffer and asks for more each time a block is used up. That can
// happen mid-frame, in which case the rest of the frame is read from the new block as soon as the
// callback and refill return.
void ChannelTick::playBuffer(Frame& frame) {
    for (std::size_t done = 0; done < frame.size();) {
        const std::size_t n =
            std::min<std::size_t>(frame.size() - done, dsp_.blockSamples - dsp_.playPosition);
        audio::LoadShared(&frame[done], &dsp_.play[dsp_.playPosition], n);
        dsp_.playPosition += static_cast<uint32_t>(n);
        done += n;
        if (dsp_.playPosition < dsp_.blockSamples)
            continue;
        dsp_.playPosition = 0;
        // Silence goes in before the request, so a block that nobody refills plays as silence
        // instead of repeating the old audio; filling after the event would wipe what the callback
        // wrote.
        audio::FillShared(dsp_.play.data(), 0xFF, dsp_.play.size());
        core_.raise(ch_, EVT_PLAY_REQUEST, 0);
        audio::OnPlayRefill(*ch_.audio, dsp_.play.data(), dsp_.blockSamples);
    }
}

// Tone unit or play buffer.
void ChannelTick::playSource(Frame& frame) {
    // Tone numbers start at 1, with 0 for none, while generate() counts from 0. Reading the number
    // once keeps tone - 1 from going below 0 if another thread clears it meanwhile.
    if (const uint8_t tone = ch_.toneNumber.get()) {
        Linear lin;
        dsp_.tones.generate(tone - 1, lin);
        Encode(lin, frame);
    } else {
        playBuffer(frame);
    }
}

bool ChannelTick::sent(Frame& frame) {
    if (ch_.toneResetRequest.takeRequest())
        dsp_.tones.reset();
    const bool offHook = ch_.status.get() & kStatusOffHook;
    if (!ch_.slot.fxo) {
        // The caller ID signal comes before tone and play buffer. An FXS port on hook takes from
        // playSource only while a tone is set; otherwise the frame stays silent and the play
        // position does not move.
        if (!playCallerIdSignal(frame) && (ch_.toneNumber.get() || offHook))
            playSource(frame);
    } else if (offHook) {
        playSource(frame);
        Linear lin;
        Decode(frame, lin);
        if (Energy(lin) < kSilenceEnergy) {
            ch_.txSilence.set(ch_.txSilence.get() + 1);
        } else {
            ch_.rxSilence.set(0);
            ch_.txSilence.set(0);
        }
    }
    // The test tone replaces whatever was chosen above, after the silence count, so it does not
    // keep a quiet FXO call from being hung up. It does reach the sent keys' detector and the echo
    // history.
    if (ch_.testToneFlag.get()) {
        for (unsigned k = 0; k < kFrameBytes; k += kTestTonePeriod.size())
            std::memcpy(&frame[k], kTestTonePeriod.data(), kTestTonePeriod.size());
    }
    if (!(ch_.detectFlags.get() & kDetectSent))
        return false;
    dsp_.txDtmf.stage(frame);
    return true;
}

void ChannelTick::sentEnd(Frame& frame, bool staged) {
    if (staged)
        if (const char key = dsp_.txDtmf.finish(frame))
            core_.raise(ch_, EVT_DTMF_TX, static_cast<uint8_t>(key));
    // Silent frames are stored too, as the echo reference is found by its distance in frames.
    // Copying after finish() keeps the frame as it goes to the card.
    std::memcpy(&dsp_.txHistory[dsp_.txIndex * kFrameBytes], frame.data(), kFrameBytes);
    dsp_.txIndex = (dsp_.txIndex + 1) % dsp_.txFrames;
}

// Cache prefetches of the state the tick reads for one channel, issued a
// channel ahead: the channels' state lies far apart in memory and would
// otherwise be fetched one miss at a time.
constexpr std::size_t kCacheLine = 64;

// Prefetches are hints and change no result. An empty range, begin equal to end, issues none.
void PrefetchRange(const void* begin, const void* end) {
    for (auto* p = static_cast<const char*>(begin); p < static_cast<const char*>(end); p += kCacheLine)
        __builtin_prefetch(p);
}

// The channel's own fields the tick reads: its first line and the shared
// fields up to the detector pointer.
void PrefetchChannel(const Channel& ch) {
    __builtin_prefetch(&ch);
    // The range follows the order in which Channel declares its fields; a field moved out of it
    // costs speed, not correctness.
    PrefetchRange(&ch.flashPending, &ch.dsp + 1);
}

void PrefetchDsp(const ChannelDsp& dsp) {
    PrefetchRange(dsp.hotBegin(), dsp.hotEnd());
    PrefetchRange(dsp.play.data(), dsp.play.data() + dsp.play.size());
    PrefetchRange(dsp.record.data(), dsp.record.data() + dsp.record.size());
}

// The channel of port p, or null.
Channel* PortChannel(TelephonyCore& core, unsigned card, unsigned p) {
    // Null both for a port without a slot and for a slot that holds no channel, so callers need a
    // single test.
    const uint8_t slot = core.map.slotOf(card, p);
    return slot == kNoSlot ? nullptr : core.channels[slot].get();
}

// Each direction of a card in three passes: every channel up to its DTMF
// detector, the detectors together, every channel's rest. A channel's events
// keep their order; between channels, one's key may follow another's tone.
void TickCard(TelephonyCore& core, unsigned card) {
    platform::CardDevice& device = *core.cards[card];
    const unsigned ports = core.map.portCount(card);
    const unsigned bytes = ports * kFrameBytes;
    // The port limit is tested before reading because the arrays below have fixed size. A card
    // without exactly one full frame for all its ports is left out in both directions, so nothing
    // is played or recorded for it in this tick.
    if (ports > kMapPortsPerCard || device.readAudio(core.readBuffer) != static_cast<int>(bytes))
        return;
    std::array<Frame, kMapPortsPerCard> frames;
    std::array<AfterDetectors, kMapPortsPerCard> after{};
    std::array<bool, kMapPortsPerCard> sentStaged{};
    std::array<dsp::DtmfDetector*, kMapPortsPerCard> detectors;
    std::size_t staged = 0;
    for (unsigned p = 0; p < ports; ++p)
        if (const Channel* ch = PortChannel(core, card, p))
            PrefetchChannel(*ch);
    for (unsigned p = 0; p < ports; ++p) {
        if (p + 1 < ports)
            if (const Channel* next = PortChannel(core, card, p + 1))
                PrefetchDsp(*next->dsp);
        Channel* ch = PortChannel(core, card, p);
        if (!ch)
            continue;
        // Samples are interleaved by port, and port and column differ. With 16 ports, port 0 is
        // read from column 4, bytes 4, 20, 36 and so on, and port 12 from column 0; with 8 ports
        // they are equal.
        const unsigned column = ports == 8 ? p : (p + 4) % 16;
        for (unsigned k = 0; k < kFrameBytes; ++k)
            frames[p][k] = core.readBuffer[column + k * ports];
        after[p] = ChannelTick(core, *ch).received(frames[p]);
        if (after[p] == AfterDetectors::KeysAndRecord)
            detectors[staged++] = &ch->dsp->rxDtmf;
    }
    dsp::DtmfDetector::analyseAcross({detectors.data(), staged});
    for (unsigned p = 0; p < ports; ++p)
        if (Channel* ch = PortChannel(core, card, p))
            ChannelTick(core, *ch).receivedEnd(frames[p], after[p]);

    staged = 0;
    for (unsigned p = 0; p < ports; ++p) {
        // Ports without a channel are written to the card as well, so they need this silence; for
        // the others it is what remains when no source fills the frame.
        frames[p].fill(0xFF);
        Channel* ch = PortChannel(core, card, p);
        if (!ch)
            continue;
        sentStaged[p] = ChannelTick(core, *ch).sent(frames[p]);
        if (sentStaged[p])
            detectors[staged++] = &ch->dsp->txDtmf;
    }
    dsp::DtmfDetector::analyseAcross({detectors.data(), staged});
    for (unsigned p = 0; p < ports; ++p) {
        if (Channel* ch = PortChannel(core, card, p))
            ChannelTick(core, *ch).sentEnd(frames[p], sentStaged[p]);
        // The shift is the other way round from reading: 16 ports are written straight, while 8
        // ports swap their halves, port 0 to column 4 and port 4 to column 0.
        const unsigned column = ports == 16 ? p : (p < 4 ? p + 4 : p - 4);
        for (unsigned k = 0; k < kFrameBytes; ++k)
            core.writeBuffer[column + k * ports] = frames[p][k];
    }
    device.writeAudio({core.writeBuffer.data(), bytes});
}

} // namespace

void RunTick(TelephonyCore& core) {
    bool idle = false;
    // A tick that starts while another is running returns at once and is not made up for. The
    // acquire pairs with the release at the end, so a tick on another thread sees the channel
    // state the previous one left.
    if (!core.tickBusy.compare_exchange_strong(idle, true, std::memory_order_acquire))
        return;
    tOnTickThread = true;
    core.audioReady.collect(core.cardsToRead);
    // A card beyond the end of cardsToRead is ticked each time: with 3 cards and the entries 1 and
    // 0, cards 0 and 2 are handled and card 1 is passed over.
    for (unsigned card = 0; card < core.cards.size(); ++card)
        if (card >= core.cardsToRead.size() || core.cardsToRead[card])
            TickCard(core, card);
    core.ticks.fetch_add(1, std::memory_order_relaxed);
    tOnTickThread = false;
    core.tickBusy.store(false, std::memory_order_release);
}

// The flag belongs to the calling thread, so this is true for code called from within RunTick,
// such as an event callback, and false on other threads even while a tick is running.
bool OnTickThread() {
    return tOnTickThread;
}

} // namespace lc::engine
