// SPDX-License-Identifier: Apache-2.0
// audio_pump.cpp: 10 ms frame exchange with the engine.
#include "audio_pump.h"

#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

namespace sim {

namespace {
constexpr long kSecondNs = 1'000'000'000;
constexpr long kMaxLateNs = 5 * AudioPump::kPeriodNs; // later than this: start the deadlines afresh

void advance(timespec& t, long ns) {
    t.tv_nsec += ns;
    while (t.tv_nsec >= kSecondNs) {
        t.tv_nsec -= kSecondNs;
        ++t.tv_sec;
    }
}

long behind_ns(const timespec& deadline, const timespec& now) {
    return (now.tv_sec - deadline.tv_sec) * kSecondNs + (now.tv_nsec - deadline.tv_nsec);
}
} // namespace

void pump_once(CardRack& rack) {
    // Every frame waiting on a connection comes in one call, as many as a
    // port keeps; each buffer is one byte longer than a frame, so that a
    // longer message is told from one.
    constexpr size_t kBatch = Card::kMaxQueuedFrames;
    std::vector<uint8_t> frames;
    std::array<iovec, kBatch> iov{};
    std::array<mmsghdr, kBatch> msgs{};
    for (size_t i = 0; i < rack.card_count(); ++i) {
        Card& card = rack.card(i);
        const size_t bytes = card.ports() * kFrameSamples;
        frames.resize(kBatch * (bytes + 1));
        for (size_t m = 0; m < kBatch; ++m) {
            iov[m] = {frames.data() + m * (bytes + 1), bytes + 1};
            msgs[m] = {};
            msgs[m].msg_hdr.msg_iov = &iov[m];
            msgs[m].msg_hdr.msg_iovlen = 1;
        }
        int fd = rack.audio_fd(i);
        while (fd >= 0) {
            const int got = recvmmsg(fd, msgs.data(), kBatch, MSG_DONTWAIT | MSG_TRUNC, nullptr);
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            bool closed = got <= 0;
            for (int m = 0; m < got && !closed; ++m) {
                const size_t n = msgs[static_cast<size_t>(m)].msg_len;
                closed = n == 0;
                if (n == bytes)
                    card.receive_frame({frames.data() + static_cast<size_t>(m) * (bytes + 1), bytes});
            }
            if (closed) { // the engine closed its audio connection
                rack.set_audio_fd(i, -1);
                fd = -1;
            }
            if (got < static_cast<int>(kBatch))
                break;
        }
        const std::span<uint8_t> out(frames.data(), bytes);
        card.tick(out);
        if (fd >= 0)
            send(fd, out.data(), out.size(), MSG_DONTWAIT | MSG_NOSIGNAL); // full: the frame is dropped
    }
    rack.flush_events();
}

void AudioPump::start() {
    running_ = true;
    thread_ = std::thread(&AudioPump::run, this);
}

void AudioPump::stop() {
    running_ = false;
    if (thread_.joinable())
        thread_.join();
}

void AudioPump::run() {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    while (running_) {
        advance(deadline, kPeriodNs);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        }
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (behind_ns(deadline, now) > kMaxLateNs)
            deadline = now;
        {
            std::lock_guard lock(rack_.mutex());
            pump_once(rack_);
        }
        if (after_tick_)
            after_tick_();
    }
}

} // namespace sim
