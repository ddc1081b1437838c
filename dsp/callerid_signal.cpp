// SPDX-License-Identifier: Apache-2.0
// Builds the on-hook MDMF caller-ID signal sent to FXS telephone sets.
#include "callerid_signal.h"

#include <cmath>

namespace lc::dsp {

namespace {

constexpr int kSampleRate = 8000;
constexpr int kBitRate = 1200;
constexpr double kMarkHz = 1200.0;
constexpr double kSpaceHz = 2200.0;
constexpr double kAmplitude = 0.5 * 32767.0;
constexpr int kSeizurePairs = 150;
constexpr int kMarkBits = 180;
constexpr int kTrailingZeros = 161;

// The length byte holds at most 255, so callers must bound text first; BuildCallerIdMessage cuts
// it to 63.
void AppendField(std::vector<uint8_t>& msg, uint8_t type, std::string_view text) {
    msg.push_back(type);
    msg.push_back(static_cast<uint8_t>(text.size()));
    msg.insert(msg.end(), text.begin(), text.end());
}

// Appends FSK bits to a signal, keeping the bit count and the space count.
class BitWriter {
  public:
    explicit BitWriter(std::vector<int16_t>& out) : out_(out) {}

    void bit(bool mark) {
        // Samples k with n/1200 <= k/8000 < (n+1)/1200, i.e. ceil(20n/3) <= k < ceil(20(n+1)/3).
        const long first = (static_cast<long>(bits_) * kSampleRate + kBitRate - 1) / kBitRate;
        // Integer ceilings keep rounding from accumulating: bits 0, 1 and 2 end before samples 7,
        // 14 and 20, so they get 7, 7 and 6 samples, and each group of three bits takes exactly
        // 20.
        const long end = (static_cast<long>(bits_ + 1) * kSampleRate + kBitRate - 1) / kBitRate;
        const double f = mark ? kMarkHz : kSpaceHz;
        // Each bit adds 2 pi f / 1200 of phase: a whole turn for a mark and
        // 5 pi / 3 beyond whole turns for a space.
        const double phi = static_cast<double>(spaces_ % 6) * 5.0 * M_PI / 3.0;
        for (long k = first; k < end; ++k) {
            // Time since the start of the bit, k/8000 - n/1200, in exact steps of 1/24000 s.
            const double t = static_cast<double>(3 * k - 20 * bits_) / (3.0 * kSampleRate);
            out_.push_back(static_cast<int16_t>(std::sin(2.0 * M_PI * f * t + phi) * kAmplitude));
        }
        // Both counters move only after the samples are written, because the start time and phase
        // above count the bits sent before this one.
        ++bits_;
        if (!mark)
            ++spaces_;
    }

    void byte(uint8_t b) {
        bit(false);
        for (int i = 0; i < 8; ++i)
            bit((b >> i) & 1);
        bit(true);
    }

  private:
    std::vector<int16_t>& out_;
    long bits_ = 0;
    // Only the remainder by 6 affects the phase: six spaces add 6 x 5 pi/3 = 10 pi, five whole
    // turns.
    long spaces_ = 0;
};

// Appends the two's complement of the byte sum, so the whole message sums to 0 modulo 256. It must
// come last, once the length byte and fields are in place. Example: 0x82, 3, 0x0B, 1, 0xFF sum to
// 0x190, which gives 0x70.
void AppendChecksum(std::vector<uint8_t>& msg) {
    unsigned sum = 0;
    for (uint8_t b : msg)
        sum += b;
    msg.push_back(static_cast<uint8_t>(-sum & 0xFF));
}

std::vector<int16_t> BuildFskSignal(const std::vector<uint8_t>& msg) {
    // Each byte costs 10 bits with its start and stop bits. A 6-byte message makes 300 + 180 + 60
    // = 540 bits, or 3600 samples before the trailing zeros.
    const long bits = 2 * kSeizurePairs + kMarkBits + 10 * static_cast<long>(msg.size());
    std::vector<int16_t> signal;
    signal.reserve(static_cast<std::size_t>(bits * kSampleRate / kBitRate + 1 + kTrailingZeros));
    BitWriter writer(signal);
    for (int i = 0; i < kSeizurePairs; ++i) {
        writer.bit(false);
        writer.bit(true);
    }
    for (int i = 0; i < kMarkBits; ++i)
        writer.bit(true);
    for (uint8_t b : msg)
        writer.byte(b);
    signal.insert(signal.end(), kTrailingZeros, 0);
    return signal;
}

} // namespace

std::vector<uint8_t> BuildCallerIdMessage(std::string_view number, std::string_view name,
                                          std::string_view time) {
    // Cutting comes before any size is computed, so the length byte is at most 6 + 3 x 63 = 195.
    number = number.substr(0, kCallerIdFieldMax);
    name = name.substr(0, kCallerIdFieldMax);
    time = time.substr(0, kCallerIdFieldMax);
    const std::string_view absent = "O";
    const std::string_view numberText = number.empty() ? absent : number;
    const std::string_view nameText = name.empty() ? absent : name;

    std::vector<uint8_t> msg;
    msg.reserve(3 + 6 + time.size() + numberText.size() + nameText.size());
    msg.push_back(0x80);
    // Counts the three two-byte field headers and their texts, but not the type byte, this byte or
    // the checksum.
    msg.push_back(static_cast<uint8_t>(6 + time.size() + numberText.size() + nameText.size()));
    // An empty time still yields a field, with length 0; unlike number and name it has no
    // substitute text.
    AppendField(msg, 0x01, time);
    // The type depends on the original number, since numberText is never empty.
    AppendField(msg, number.empty() ? 0x04 : 0x02, numberText);
    AppendField(msg, name.empty() ? 0x08 : 0x07, nameText);
    AppendChecksum(msg);
    return msg;
}

std::vector<int16_t> BuildCallerIdSignal(std::string_view number, std::string_view name,
                                         std::string_view time) {
    return BuildFskSignal(BuildCallerIdMessage(number, name, time));
}

std::vector<uint8_t> BuildMessageWaitingMessage(bool waiting) {
    // The 3 covers the parameter's type, length and value bytes.
    std::vector<uint8_t> msg = {0x82, 3, 0x0B, 1, static_cast<uint8_t>(waiting ? 0xFF : 0x00)};
    AppendChecksum(msg);
    return msg;
}

std::vector<int16_t> BuildMessageWaitingSignal(bool waiting) {
    return BuildFskSignal(BuildMessageWaitingMessage(waiting));
}

} // namespace lc::dsp
