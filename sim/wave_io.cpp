// wave_io.cpp: libsndfile reading and writing for say and listen.
#include "wave_io.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace sim {

std::vector<int16_t> resample_to_8k(std::span<const float> mono, int rate_in)
{
    std::vector<int16_t> out;
    if (mono.empty() || rate_in <= 0)
        return out;
    const double step = static_cast<double>(rate_in) / 8000.0;
    const auto count = static_cast<size_t>(static_cast<double>(mono.size()) / step);
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const double at = static_cast<double>(i) * step;
        const auto k = static_cast<size_t>(at);
        const double frac = at - static_cast<double>(k);
        const float a = mono[k];
        const float b = k + 1 < mono.size() ? mono[k + 1] : a;
        const double v = (a + (b - a) * frac) * 32767.0;
        out.push_back(static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0))));
    }
    return out;
}

std::optional<std::vector<int16_t>> load_speech(const std::string& path, std::string& error)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return std::nullopt;
    }
    if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0
        || info.frames > static_cast<sf_count_t>(info.samplerate) * kMaxSpeechSeconds) {
        sf_close(file);
        error = path + " is longer than " + std::to_string(kMaxSpeechSeconds) + " s or has no audio";
        return std::nullopt;
    }
    const auto channels = static_cast<size_t>(info.channels);
    std::vector<float> interleaved(static_cast<size_t>(info.frames) * channels);
    const sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    std::vector<float> mono(static_cast<size_t>(std::max<sf_count_t>(got, 0)));
    for (size_t i = 0; i < mono.size(); ++i) {
        float sum = 0;
        for (size_t c = 0; c < channels; ++c)
            sum += interleaved[i * channels + c];
        mono[i] = sum / static_cast<float>(channels);
    }
    return resample_to_8k(mono, info.samplerate);
}

std::unique_ptr<WaveRecorder> WaveRecorder::create(const std::string& path, std::string& error)
{
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        error = "cannot create " + path + ": " + sf_strerror(nullptr);
        return nullptr;
    }
    return std::unique_ptr<WaveRecorder>(new WaveRecorder(file));
}

WaveRecorder::~WaveRecorder() { sf_close(file_); }

void WaveRecorder::write(std::span<const int16_t> samples)
{
    sf_write_short(file_, samples.data(), static_cast<sf_count_t>(samples.size()));
}

} // namespace sim
