// SPDX-License-Identifier: Apache-2.0
// jitter_buffer.cpp: reordering, concealment and comfort noise of one stream.
#include "jitter_buffer.h"

#include "media_g711.h"

#include <algorithm>
#include <cmath>

namespace sipcard {

namespace {
// Decodes received packets into a ring of frame slots and plays them back in timestamp order. put
// stores frames at or ahead of next_, the playout position; get takes the frame at next_ and moves
// it on, even when nothing arrived. The distance from next_ to newest_ tells get whether to skip,
// conceal or stay silent. The calls to get are the playout clock, so they must come once per frame
// time.
constexpr uint32_t kFrame = sim::kFrameSamples;
constexpr int kMaxNoiseLevel = 127; // -dBov of the quietest comfort noise (RFC 3389)

// Frames from a to b in RTP timestamp order (wraps at 2^32).
int32_t frames_between(uint32_t a, uint32_t b) {
    // The unsigned difference read as signed survives the wrap: with 80-sample frames, from
    // 0xFFFFFFB0 to 0 is 80, one frame.
    return static_cast<int32_t>(b - a) / static_cast<int32_t>(kFrame);
}
} // namespace

// The upper limit is 32 - 6 - 1 = 25, so the delay plus the extra frames stays below the slot
// count.
JitterBuffer::JitterBuffer(int delay_frames)
    : delay_frames_(std::clamp(delay_frames, 1, static_cast<int>(kSlots) - kMaxExtraFrames - 1)) {}

// The statistics survive a reset, so they cover all streams of this buffer.
void JitterBuffer::reset() {
    started_ = false;
    playing_ = false;
    silence_ = false;
    missing_ = 0;
    last_.fill(0);
    for (Slot& s : slots_)
        s.filled = false;
}

void JitterBuffer::start(uint32_t ssrc, uint32_t timestamp) {
    reset();
    started_ = true;
    ssrc_ = ssrc;
    // Playout begins delay_frames_ before the first packet: with 4, four calls of get give silence
    // and the fifth plays it.
    next_ = timestamp - static_cast<uint32_t>(delay_frames_) * kFrame;
    newest_ = timestamp;
}

void JitterBuffer::put(const MediaPacket& packet) {
    if (packet.pt == kPtComfortNoise) {
        if (!started_ || packet.ssrc != ssrc_)
            start(packet.ssrc, packet.timestamp);
        // The level is in dB below full scale: 20 gives an amplitude of 3276. An empty payload
        // counts as 70.
        const int level = packet.length > 0 ? std::min<int>(packet.payload[0] & 0x7F, kMaxNoiseLevel) : 70;
        noise_amplitude_ = static_cast<int>(32767.0 * std::pow(10.0, -level / 20.0));
        silence_ = true;
        return;
    }
    if (packet.pt != kPtPcmu && packet.pt != kPtPcma)
        return;
    const size_t frames = std::min<size_t>(packet.length, kMaxPayload) / kFrame;
    if (frames == 0)
        return;
    const int32_t ahead = started_ ? frames_between(next_, packet.timestamp) : 0;
    if (!started_ || packet.ssrc != ssrc_ || ahead >= static_cast<int32_t>(kSlots) ||
        ahead < -static_cast<int32_t>(kSlots)) {
        if (started_)
            ++stats_.restarts;
        start(packet.ssrc, packet.timestamp);
    } else if (ahead + static_cast<int32_t>(frames) <= 0) {
        // Late only when all its frames have passed; a partly late packet still delivers the rest,
        // as the loop below skips the frames behind next_.
        ++stats_.late;
        return;
    }
    silence_ = false;
    for (size_t f = 0; f < frames; ++f) {
        const uint32_t ts = packet.timestamp + static_cast<uint32_t>(f) * kFrame;
        const int32_t at = frames_between(next_, ts);
        if (at < 0 || at >= static_cast<int32_t>(kSlots))
            continue;
        Slot& slot = slots_[(ts / kFrame) % kSlots];
        if (slot.filled && slot.timestamp == ts) {
            ++stats_.duplicates;
            continue;
        }
        slot.filled = true;
        slot.timestamp = ts;
        for (size_t k = 0; k < kFrame; ++k)
            slot.samples[k] = g711_decode(packet.pt, packet.payload[f * kFrame + k]);
        ++stats_.frames_in;
        if (frames_between(newest_, ts + kFrame) > 0)
            newest_ = ts + kFrame;
    }
}

void JitterBuffer::comfort_noise(sim::Frame& out) {
    for (int16_t& s : out) {
        noise_state_ = noise_state_ * 1664525u + 1013904223u;
        const int centred = static_cast<int>(noise_state_ >> 16) - 32768; // -32768..32767
        // The product stays within 32 bits, as its factors are at most 32768 and 32767 in
        // magnitude.
        s = static_cast<int16_t>(centred * noise_amplitude_ / 32768);
    }
}

void JitterBuffer::get(sim::Frame& out) {
    if (!started_) {
        out.fill(0);
        return;
    }
    // With the default delay of 4, frames are dropped until at most 10 are waiting.
    while (frames_between(next_, newest_) > delay_frames_ + kMaxExtraFrames) {
        slots_[(next_ / kFrame) % kSlots].filled = false;
        next_ += kFrame;
        ++stats_.skipped;
    }
    Slot& slot = slots_[(next_ / kFrame) % kSlots];
    // The timestamp must match too, since timestamps a whole ring apart share a slot.
    if (slot.filled && slot.timestamp == next_) {
        out = slot.samples;
        last_ = slot.samples;
        missing_ = 0;
        playing_ = true;
        ++stats_.played;
    } else if (silence_) {
        comfort_noise(out);
    } else if (!playing_ || frames_between(next_, newest_) <= 0) {
        out.fill(0); // the playout delay, or nothing sent after this frame yet (the far end paused)
    } else {
        ++stats_.concealed;
        ++missing_;
        // last_ stays unchanged while frames are missing, so a sample of 8000 fades to 4000, 2000
        // and 1000; the shift by 15 then leaves practically nothing.
        const int shift = missing_ <= kConcealFrames ? missing_ : 15;
        for (size_t k = 0; k < kFrame; ++k)
            out[k] = static_cast<int16_t>(last_[k] >> shift);
    }
    // Done on every path, so time moves on even without a frame and the slot is free for a later
    // one.
    slot.filled = false;
    next_ += kFrame;
}

} // namespace sipcard
