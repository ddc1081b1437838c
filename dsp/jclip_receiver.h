// SPDX-License-Identifier: Apache-2.0
// Off-hook caller-ID decoder (Japanese JCLIP: V.23 channel-1 FSK at
// 1200 bit/s, DLE-framed messages with a CRC-16 check), wrapping the
// reference library's ADSI receiver. The calling number is the message field
// of type 2; it is cut to 63 characters and NUL-terminated.
//
// One per FXO channel, created when the off-hook caller-ID mode is chosen;
// called from the engine tick only. The constructor allocates the receiver;
// process() does not allocate.
#pragma once

#include <cstdint>
#include <span>

struct adsi_rx_state_s;

namespace lc::dsp {

class JclipReceiver {
  public:
    JclipReceiver();
    ~JclipReceiver();
    JclipReceiver(const JclipReceiver&) = delete;
    JclipReceiver& operator=(const JclipReceiver&) = delete;

    // Starts a new reception; the last number is cleared.
    void reset();

    // Feeds 16-bit linear samples at 8000 samples/s. Returns true when a
    // message with a calling number was completed within these samples.
    bool process(std::span<const int16_t> frame);

    // The last calling number received (empty until then).
    const char* number() const { return number_; }

  private:
    static void onMessage(void* user, const uint8_t* msg, int len);

    adsi_rx_state_s* rx_ = nullptr;
    char number_[64] = {};
    bool completed_ = false;
};

} // namespace lc::dsp
