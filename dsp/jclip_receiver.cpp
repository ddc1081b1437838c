// SPDX-License-Identifier: Apache-2.0
// Off-hook JCLIP caller-ID decoder over the reference library's ADSI receiver.
#include "jclip_receiver.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <spandsp.h>
}

namespace lc::dsp {

namespace {
constexpr uint8_t kCallingNumberField = 2;
}

JclipReceiver::JclipReceiver()
    : rx_(adsi_rx_init(nullptr, ADSI_STANDARD_JCLIP, &JclipReceiver::onMessage, this)) {}

JclipReceiver::~JclipReceiver() {
    if (rx_)
        adsi_rx_free(rx_);
}

void JclipReceiver::reset() {
    // Re-initialises the receiver in place (no allocation).
    if (rx_)
        adsi_rx_init(rx_, ADSI_STANDARD_JCLIP, &JclipReceiver::onMessage, this);
    number_[0] = '\0';
    completed_ = false;
}

bool JclipReceiver::process(std::span<const int16_t> frame) {
    if (!rx_ || frame.empty())
        return false;
    completed_ = false;
    adsi_rx(rx_, frame.data(), static_cast<int>(frame.size()));
    return completed_;
}

// Called by adsi_rx with one complete, checked message.
void JclipReceiver::onMessage(void* user, const uint8_t* msg, int len) {
    auto* self = static_cast<JclipReceiver*>(user);
    uint8_t type = 0;
    const uint8_t* body = nullptr;
    int fieldLen = 0;
    // adsi_next_field ends with a position of -1 or below and leaves fieldLen alone.
    int pos = -1;
    while ((pos = adsi_next_field(self->rx_, msg, len, pos, &type, &body, &fieldLen)) > 0) {
        if (type == kCallingNumberField && body && fieldLen >= 0) {
            const auto n = static_cast<std::size_t>(std::min<int>(fieldLen, sizeof self->number_ - 1));
            std::memcpy(self->number_, body, n);
            self->number_[n] = '\0';
            self->completed_ = true;
        }
    }
}

} // namespace lc::dsp
