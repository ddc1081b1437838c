// SPDX-License-Identifier: Apache-2.0
// G.711 companding (ITU-T G.711): mu-law and A-law to and from 16-bit linear,
// and the direct A-law <-> mu-law transcodings.
//
// Every conversion is a lookup in a constexpr table built at compile time, so
// the tables exist before any thread starts and may be read from any thread.
// Linear samples are signed 16-bit; the decoded values are the G.711
// quantisation mid-points scaled to 16 bits (mu-law: 14-bit values << 2,
// range -32124..32124; A-law: 13-bit values << 3, range -32256..32256).
// The encode tables have 16384 entries indexed by the sample taken as
// unsigned and shifted right by 2: the two low bits never change a code.
#pragma once

#include <array>
#include <cstdint>

namespace lc::dsp {

namespace g711_detail {

inline constexpr int kUlawBias = 0x84; // 132, the mu-law segment bias

// Position of the highest set bit of a positive value (0 for 1).
constexpr int TopBit(int v) {
    int bit = 0;
    while (v > 1) {
        v >>= 1;
        ++bit;
    }
    return bit;
}

constexpr uint8_t EncodeUlaw(int linear) {
    int mask = 0xFF;
    if (linear < 0) {
        linear = kUlawBias - linear - 1;
        mask = 0x7F;
    } else {
        linear = kUlawBias + linear;
    }
    const int seg = TopBit(linear | 0xFF) - 7;
    if (seg >= 8) {
        return static_cast<uint8_t>(0x7F ^ mask);
    }
    return static_cast<uint8_t>(((seg << 4) | ((linear >> (seg + 3)) & 0x0F)) ^ mask);
}

constexpr int16_t DecodeUlaw(uint8_t code) {
    const int u = ~code & 0xFF;
    const int seg = (u >> 4) & 0x07;
    const int magnitude = ((((u & 0x0F) << 3) + kUlawBias) << seg) - kUlawBias;
    return static_cast<int16_t>((u & 0x80) ? -magnitude : magnitude);
}

constexpr uint8_t EncodeAlaw(int linear) {
    int mask = 0xD5; // even bits inverted, sign bit set for positive samples
    if (linear < 0) {
        linear = ~linear;
        mask = 0x55;
    }
    const int seg = TopBit(linear | 0xFF) - 7;
    if (seg >= 8) {
        return static_cast<uint8_t>(0x7F ^ mask);
    }
    const int shift = seg ? seg + 3 : 4;
    return static_cast<uint8_t>(((seg << 4) | ((linear >> shift) & 0x0F)) ^ mask);
}

constexpr int16_t DecodeAlaw(uint8_t code) {
    const int a = code ^ 0x55;
    const int seg = (a & 0x70) >> 4;
    int magnitude = (a & 0x0F) << 4;
    if (seg == 0) {
        magnitude += 8;
    } else {
        magnitude = (magnitude + 0x108) << (seg - 1);
    }
    return static_cast<int16_t>((a & 0x80) ? magnitude : -magnitude);
}

// Representative sample of encode-table index i: the index's top 14 bits.
constexpr int IndexSample(int i) {
    return static_cast<int16_t>(static_cast<uint16_t>(i << 2));
}

constexpr std::array<int16_t, 256> MakeUlawDecode() {
    std::array<int16_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = DecodeUlaw(static_cast<uint8_t>(c));
    return t;
}

constexpr std::array<int16_t, 256> MakeAlawDecode() {
    std::array<int16_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = DecodeAlaw(static_cast<uint8_t>(c));
    return t;
}

constexpr std::array<uint8_t, 16384> MakeUlawEncode() {
    std::array<uint8_t, 16384> t{};
    for (int i = 0; i < 16384; ++i)
        t[i] = EncodeUlaw(IndexSample(i));
    return t;
}

constexpr std::array<uint8_t, 16384> MakeAlawEncode() {
    std::array<uint8_t, 16384> t{};
    for (int i = 0; i < 16384; ++i)
        t[i] = EncodeAlaw(IndexSample(i));
    return t;
}

constexpr std::array<uint8_t, 256> MakeAlawToUlaw() {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = EncodeUlaw(DecodeAlaw(static_cast<uint8_t>(c)));
    return t;
}

constexpr std::array<uint8_t, 256> MakeUlawToAlaw() {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = EncodeAlaw(DecodeUlaw(static_cast<uint8_t>(c)));
    return t;
}

} // namespace g711_detail

inline constexpr std::array<int16_t, 256> kUlawToLinear = g711_detail::MakeUlawDecode();
inline constexpr std::array<int16_t, 256> kAlawToLinear = g711_detail::MakeAlawDecode();
inline constexpr std::array<uint8_t, 16384> kLinearToUlaw = g711_detail::MakeUlawEncode();
inline constexpr std::array<uint8_t, 16384> kLinearToAlaw = g711_detail::MakeAlawEncode();
inline constexpr std::array<uint8_t, 256> kAlawToUlaw = g711_detail::MakeAlawToUlaw();
inline constexpr std::array<uint8_t, 256> kUlawToAlaw = g711_detail::MakeUlawToAlaw();

inline int16_t UlawToLinear(uint8_t code) {
    return kUlawToLinear[code];
}
inline uint8_t LinearToUlaw(int16_t sample) {
    return kLinearToUlaw[static_cast<uint16_t>(sample) >> 2];
}
inline int16_t AlawToLinear(uint8_t code) {
    return kAlawToLinear[code];
}
inline uint8_t LinearToAlaw(int16_t sample) {
    return kLinearToAlaw[static_cast<uint16_t>(sample) >> 2];
}
inline uint8_t AlawToUlaw(uint8_t code) {
    return kAlawToUlaw[code];
}
inline uint8_t UlawToAlaw(uint8_t code) {
    return kUlawToAlaw[code];
}

// Peak of a 0 dBm0 sine in 16-bit linear: G.711 puts it 3.17 dB below full
// scale. Levels of tones and thresholds of detectors are taken from it.
inline constexpr double kZeroDbm0Peak = 22773.0;

} // namespace lc::dsp
