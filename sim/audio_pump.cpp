// SPDX-License-Identifier: Apache-2.0
// audio_pump.cpp: 10 ms frame exchange with the engine.
#include "audio_pump.h"

#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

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
    std::vector<uint8_t> frame;
    for (size_t i = 0; i < rack.card_count(); ++i) {
        Card& card = rack.card(i);
        const size_t bytes = card.ports() * kFrameSamples;
        frame.resize(bytes + 1); // one byte more tells a longer message from a frame
        int fd = rack.audio_fd(i);
        while (fd >= 0) {
            const ssize_t n = recv(fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_TRUNC);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            if (n <= 0) { // the engine closed its audio connection
                rack.set_audio_fd(i, -1);
                fd = -1;
                break;
            }
            if (static_cast<size_t>(n) == bytes)
                card.receive_frame({frame.data(), bytes});
        }
        frame.resize(bytes);
        card.tick(frame);
        if (fd >= 0)
            send(fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL); // full: the frame is dropped
    }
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
