// SPDX-License-Identifier: Apache-2.0
// jitter_buffer.h: the received G.711 stream of one call, reordered by RTP
// timestamp and played out one 10 ms frame per card tick (RFC 3550 timing).
// A missing frame is concealed (the last frame again, fading out), a silence
// the far end announced with comfort noise (RFC 3389, PT 13) is filled with
// noise at its level, packets that arrive after their frame was played are
// dropped, and a new SSRC or a timestamp jump beyond the buffer starts the
// stream afresh. A sender whose clock runs ahead cannot grow the delay: past
// the limit a frame is skipped.
//
// Threads: a value owned by one line; the card rack's lock guards it (the
// audio pump puts and gets). Nothing is allocated after construction.
#ifndef SIP_JITTER_BUFFER_H
#define SIP_JITTER_BUFFER_H

#include "card_port.h"
#include "media_packet.h"

#include <array>
#include <cstdint>

namespace sipcard {

class JitterBuffer {
  public:
    static constexpr size_t kSlots = 32;          // frames held: 320 ms
    static constexpr int kDefaultDelayFrames = 4; // playout delay after the first packet: 40 ms
    static constexpr int kMaxExtraFrames = 6;     // delay beyond the playout delay before frames are skipped
    static constexpr int kConcealFrames = 3;      // missing frames repeated (fading) before silence

    struct Stats {
        uint32_t frames_in = 0;  // frames received in time
        uint32_t played = 0;     // frames played as received
        uint32_t concealed = 0;  // missing frames filled in
        uint32_t late = 0;       // packets after their frames were played
        uint32_t duplicates = 0; // frames received twice
        uint32_t restarts = 0;   // new SSRC or timestamp jump
        uint32_t skipped = 0;    // frames dropped to keep the delay bounded
    };

    explicit JitterBuffer(int delay_frames = kDefaultDelayFrames);

    void reset();
    // A received packet: PCMU, PCMA (any multiple of 10 ms up to kMaxPayload
    // bytes) or comfort noise; other payload types are ignored.
    void put(const MediaPacket& packet);
    // The next 10 ms frame, 16-bit linear.
    void get(sim::Frame& out);
    const Stats& stats() const { return stats_; }

  private:
    struct Slot {
        bool filled = false;
        uint32_t timestamp = 0;
        sim::Frame samples{};
    };
    void start(uint32_t ssrc, uint32_t timestamp);
    void comfort_noise(sim::Frame& out);

    int delay_frames_;
    bool started_ = false;
    uint32_t ssrc_ = 0;
    uint32_t next_ = 0;   // timestamp of the next frame to play
    uint32_t newest_ = 0; // timestamp after the newest frame received
    bool silence_ = false;
    int noise_amplitude_ = 0; // peak of the comfort noise, linear
    uint32_t noise_state_ = 1;
    bool playing_ = false; // a received frame was played since the start
    int missing_ = 0;      // consecutive frames concealed
    sim::Frame last_{};
    std::array<Slot, kSlots> slots_{};
    Stats stats_;
};

} // namespace sipcard

#endif
