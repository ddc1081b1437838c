// SPDX-License-Identifier: Apache-2.0
#include "sound_files.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>

namespace e2e {

namespace {

// At 8 kHz this is 40 samples. A sine cut off abruptly would click and spread energy over other
// frequencies.
constexpr double kRampMs = 5.0;
constexpr double kSyllableHz = 3.7; // envelope of the test voice

struct Encoding {
    int rate;
    int format;
};

Encoding EncodingOf(WaveKind kind) {
    switch (kind) {
    case WaveKind::Ima8k:
        return {8000, SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM};
    case WaveKind::Pcm8k:
        return {8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16};
    case WaveKind::Pcm16k:
        return {16000, SF_FORMAT_WAV | SF_FORMAT_PCM_16};
    case WaveKind::Pcm11k:
        return {11025, SF_FORMAT_WAV | SF_FORMAT_PCM_16};
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new kind is not handled.
    return {8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16};
}

// Samples are floats in [-1, 1] whatever the encoding; libsndfile converts them to the format
// asked for.
bool WriteFloats(const std::string& path, const std::vector<float>& samples, Encoding enc) {
    SF_INFO info{};
    info.samplerate = enc.rate;
    info.channels = 1;
    info.format = enc.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    const sf_count_t written = sf_write_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    // sf_close stands first so that it runs even after a short write. Closing also completes the
    // header, so its result counts as much as the number of samples written.
    return sf_close(file) == 0 && written == static_cast<sf_count_t>(samples.size());
}

} // namespace

bool WriteTone(const std::string& path, double hz, int ms, WaveKind kind, double amplitude) {
    const Encoding enc = EncodingOf(kind);
    // Widening to 64 bits before the product keeps long tones from overflowing an int. The count
    // is cut to whole samples: 100 ms at 11025 Hz gives 1102.
    const auto count = static_cast<size_t>(static_cast<int64_t>(enc.rate) * ms / 1000);
    const double ramp = kRampMs * enc.rate / 1000.0;
    std::vector<float> samples(count);
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i);
        // The smallest of the three wins: full level, the rise or the fall. At 8 kHz sample 0 is
        // 0, sample 20 is 0.5 and sample 40 reaches 1; a tone shorter than 10 ms never gets to
        // full level.
        const double edge = std::min({1.0, t / ramp, (static_cast<double>(count) - t) / ramp});
        samples[i] =
            static_cast<float>(amplitude * edge * std::sin(2 * std::numbers::pi * hz * t / enc.rate));
    }
    return WriteFloats(path, samples, enc);
}

bool WritePcm8k(const std::string& path, const std::vector<int16_t>& samples) {
    std::vector<float> floats(samples.size());
    // Dividing by 32768 maps -32768 to exactly -1 and keeps 32767 just below 1.
    std::transform(samples.begin(), samples.end(), floats.begin(), [](int16_t s) { return s / 32768.0f; });
    return WriteFloats(path, floats, {kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16});
}

// `periodMs` must give at least one sample, since the position in the sweep is taken modulo the
// period. The default of 125 ms makes 1000 samples.
std::vector<int16_t> Sweep(double fromHz, double toHz, int ms, int periodMs, double amplitude) {
    const auto count = static_cast<size_t>(kRate * ms / 1000);
    const auto period = static_cast<size_t>(kRate * periodMs / 1000);
    const double seconds = periodMs / 1000.0;
    const double ramp = kRampMs * kRate / 1000.0;
    std::vector<int16_t> out(count);
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i % period) / kRate;
        // The phase is the integral of a frequency rising linearly over the period, hence the 2 in
        // the divisor. Using the momentary frequency times t instead would sweep twice as far.
        // From 300 to 3000 Hz, the middle of a period is at 1650 Hz.
        const double phase = 2 * std::numbers::pi * (fromHz * t + (toHz - fromHz) * t * t / (2 * seconds));
        const double edge =
            std::min({1.0, static_cast<double>(i) / ramp, static_cast<double>(count - i) / ramp});
        // This runs on i, not on the position in the sweep. Its cycle of about 270 ms does not fit
        // the default 125 ms period, so neighbouring sweeps differ in loudness and a recording
        // shifted by one period matches less well.
        const double syllable = 0.7 + 0.3 * std::sin(2 * std::numbers::pi * kSyllableHz * i / kRate);
        out[i] = static_cast<int16_t>(std::lround(32767.0 * amplitude * edge * syllable * std::sin(phase)));
    }
    return out;
}

// The zeroed info matters, as libsndfile wants format 0 when opening for reading. The values stay
// valid after the close because the struct is ours.
std::optional<SoundInfo> Inspect(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return std::nullopt;
    sf_close(file);
    return SoundInfo{info.samplerate, info.channels, info.frames, info.format};
}

bool WaveComplete(const std::string& path, std::string& why) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // 44 bytes cover the fixed offsets read below, so the header checks need no bounds tests of
    // their own.
    if (ec || size < 44) {
        why = "missing or shorter than a header";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    // Each byte is widened before its shift, so a high top byte cannot turn negative, and sums
    // with a 32-bit chunk size cannot wrap.
    auto le32 = [&](size_t at) {
        return static_cast<uint64_t>(bytes[at]) | static_cast<uint64_t>(bytes[at + 1]) << 8 |
               static_cast<uint64_t>(bytes[at + 2]) << 16 | static_cast<uint64_t>(bytes[at + 3]) << 24;
    };
    if (std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        why = "no RIFF/WAVE header";
        return false;
    }
    // A file of 16044 bytes must say 16036 here.
    if (le32(4) != size - 8) {
        why = "RIFF size " + std::to_string(le32(4)) + " for a file of " + std::to_string(size) + " bytes";
        return false;
    }
    bool data = false;
    // Chunks start after the 12 bytes of "RIFF", size and "WAVE". Other chunks may precede the
    // data; the first data chunk decides.
    for (size_t at = 12; at + 8 <= size;) {
        const uint64_t chunk = le32(at + 4);
        if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            data = chunk > 0 && at + 8 + chunk <= size;
            break;
        }
        // Chunks are padded to an even length and the size field leaves the pad byte out: a chunk
        // of 5 bytes takes 8 + 5 + 1 = 14.
        at += 8 + chunk + (chunk & 1);
    }
    if (!data) {
        why = "no data chunk inside the file";
        return false;
    }
    const auto info = Inspect(path);
    if (!info || info->frames <= 0) {
        why = "libsndfile cannot read audio from it";
        return false;
    }
    return true;
}

// A wrong rate or channel count gives nullopt, while a matching file without samples gives an
// empty vector.
std::optional<std::vector<float>> ReadMono8k(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return std::nullopt;
    std::optional<std::vector<float>> out;
    if (info.samplerate == kRate && info.channels == 1 && info.frames >= 0) {
        std::vector<float> samples(static_cast<size_t>(info.frames));
        const sf_count_t got = sf_read_float(file, samples.data(), info.frames);
        // A read may return fewer frames than the header promised; the vector shrinks to what was
        // decoded, and a negative count becomes 0.
        samples.resize(static_cast<size_t>(std::max<sf_count_t>(got, 0)));
        out = std::move(samples);
    }
    sf_close(file);
    return out;
}

} // namespace e2e
