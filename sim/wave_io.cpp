// SPDX-License-Identifier: Apache-2.0
// wave_io.cpp: libsndfile reading and writing for say and listen.
#include "wave_io.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace sim {

// Converts sound files to 8 kHz 16-bit mono and writes recordings in that same format. load_speech
// checks the header's limits before reading, averages the channels block by block and hands the
// float samples to resample_to_8k, which filters and interpolates in one pass. A WaveRecorder
// always starts with an open file, because create calls the private constructor only after sf_open
// has succeeded; the destructor closes that file.
std::vector<int16_t> resample_to_8k(std::span<const float> mono, int rate_in) {
    std::vector<int16_t> out;
    if (mono.empty() || rate_in <= 0)
        return out;
    // Input samples per output sample: 16000 Hz gives 2, 44100 Hz gives 5.5125 and 4000 Hz gives
    // 0.5.
    const double step = static_cast<double>(rate_in) / 8000.0;
    // Above 8 kHz, a Hann-windowed sinc low-pass at 3.6 kHz (below the line's
    // 4 kHz Nyquist limit) keeps higher frequencies from aliasing into the
    // telephone band; it is evaluated only where the interpolation needs it.
    std::vector<double> taps{1.0};
    if (rate_in > 8000) {
        // The filter widens with the ratio so that it spans about four output samples on each
        // side: at 16000 Hz half is 8, which makes 17 taps.
        const int half = static_cast<int>(std::ceil(4 * step));
        const double cutoff = 3600.0 / rate_in; // cycles per input sample
        taps.assign(static_cast<size_t>(2 * half + 1), 0.0);
        double total = 0;
        for (int j = -half; j <= half; ++j) {
            const double x = 2 * cutoff * j;
            const double sinc = j == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
            // Dividing by half + 1 instead of half keeps the window above zero at the outermost
            // taps.
            const double w = sinc * (0.5 + 0.5 * std::cos(M_PI * j / (half + 1)));
            taps[static_cast<size_t>(j + half)] = w;
            total += w;
        }
        // Scaling the taps to a sum of 1 leaves the level of a constant input unchanged.
        for (double& t : taps)
            t /= total;
    }
    const long half = static_cast<long>(taps.size() / 2);
    const auto filtered = [&](long k) {
        double sum = 0;
        for (long j = -half; j <= half; ++j) {
            // Positions beyond either end repeat the edge sample, since the filter reaches past
            // both ends and k + 1 may lie one past the last sample.
            const long at = std::clamp(k + j, 0L, static_cast<long>(mono.size()) - 1);
            sum += taps[static_cast<size_t>(j + half)] * mono[static_cast<size_t>(at)];
        }
        return sum;
    };
    const auto count = static_cast<size_t>(static_cast<double>(mono.size()) / step);
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const double at = static_cast<double>(i) * step;
        const auto k = static_cast<long>(at);
        const double frac = at - static_cast<double>(k);
        const double a = filtered(k);
        // A whole position needs one filter run instead of two. At 8 kHz or below the single tap
        // 1.0 returns the sample itself, so this is plain linear interpolation.
        const double v = (frac > 0 ? a + (filtered(k + 1) - a) * frac : a) * 32767.0;
        // Clamping comes before the cast because filter overshoot or input above full scale would
        // not fit 16 bits.
        out.push_back(static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0))));
    }
    return out;
}

std::optional<std::vector<int16_t>> load_speech(const std::string& path, std::string& error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return std::nullopt;
    }
    if (info.channels <= 0 || info.samplerate < 1000 || info.samplerate > 384000 || info.frames <= 0 ||
        info.frames > static_cast<sf_count_t>(info.samplerate) * kMaxSpeechSeconds) {
        sf_close(file);
        error = path + " has no audio or is longer than " + std::to_string(kMaxSpeechSeconds) + " s";
        return std::nullopt;
    }
    // Read in blocks so that a long multi-channel file never needs a buffer
    // of all its channels at once.
    const auto channels = static_cast<size_t>(info.channels);
    constexpr sf_count_t kBlockFrames = 4096;
    std::vector<float> block(static_cast<size_t>(kBlockFrames) * channels);
    std::vector<float> mono;
    mono.reserve(static_cast<size_t>(info.frames));
    sf_count_t got;
    while ((got = sf_readf_float(file, block.data(), kBlockFrames)) > 0) {
        for (size_t i = 0; i < static_cast<size_t>(got); ++i) {
            float sum = 0;
            for (size_t c = 0; c < channels; ++c)
                sum += block[i * channels + c];
            // Dividing by the channel count keeps the mix within full scale: 1.0 and 0.0 give 0.5.
            mono.push_back(sum / static_cast<float>(channels));
        }
    }
    sf_close(file);
    return resample_to_8k(mono, info.samplerate);
}

std::unique_ptr<WaveRecorder> WaveRecorder::create(const std::string& path, std::string& error) {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        error = "cannot create " + path + ": " + sf_strerror(nullptr);
        return nullptr;
    }
    // std::make_unique cannot reach the private constructor, hence the explicit new.
    return std::unique_ptr<WaveRecorder>(new WaveRecorder(file));
}

WaveRecorder::~WaveRecorder() {
    sf_close(file_);
}

void WaveRecorder::write(std::span<const int16_t> samples) {
    sf_write_short(file_, samples.data(), static_cast<sf_count_t>(samples.size()));
}

} // namespace sim
