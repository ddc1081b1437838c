// SPDX-License-Identifier: Apache-2.0
// The engine's reading of card replies: an 8-port and a 16-port fake card
// answer every driver request with bytes of the input (one length byte, 0-80,
// or above 80 for a failed call, then the reply), and the card's audio
// messages are cut from the rest. The engine opens, runs its timer, signal
// and tick steps, reads gains, tones and registers, and closes; whatever the
// replies say, it must not crash or read past them.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine_harness.h"

namespace {

// The input, consumed from the front.
class Input {
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    size_t take(uint8_t* out, size_t n) {
        const size_t got = std::min(n, size_ - std::min(at_, size_));
        if (got > 0)
            std::memcpy(out, data_ + at_, got);
        at_ += got;
        return got;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    lc::test::Harness h({"OOOOSSSS", "OOOOOOOOSSSSSSSS"});
    for (unsigned c = 0; c < 2; ++c)
        h.card(c).script = [&in](std::span<const uint8_t>, uint8_t* reply) -> std::optional<int> {
            if (in.empty())
                return std::nullopt; // the card's own model answers the rest
            const uint8_t length = in.byte();
            if (length > 80)
                return -1;
            return static_cast<int>(in.take(reply, length));
        };
    if (h.open() != 0)
        return 0;
    for (int step = 0; step < 8; ++step) {
        for (unsigned c = 0; c < 2; ++c) {
            std::vector<uint8_t> audio(in.byte() % 2 ? 16 * 80 : in.byte());
            audio.resize(in.take(audio.data(), audio.size()));
            h.card(c).queueAudio(std::move(audio));
        }
        h.timer();
        h.signal();
        h.tick();
        uint8_t out[4] = {};
        const uint8_t reg = in.byte();
        const uint16_t ch = static_cast<uint16_t>(in.byte() % 24);
        for (uint8_t cmd :
             {CMD_GET_GAIN_A, CMD_GET_GAIN_B, CMD_GET_TONE, CMD_GET_ECHO, CMD_GET_DETECT, CMD_GET_CARD_CAPS})
            h.control(cmd, ch, nullptr, 0, out, sizeof out);
        for (uint8_t cmd : {CMD_REG_READ, CMD_IND_READ, CMD_AUX_READ})
            h.control(cmd, ch, &reg, 1, out, sizeof out);
    }
    return 0;
}
