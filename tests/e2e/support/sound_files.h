// SPDX-License-Identifier: Apache-2.0
// Sound files the end-to-end tests make and read, through libsndfile (the
// reference implementation of the wave formats, independent of the engine's
// own RIFF code).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

inline constexpr int kRate = 8000; // what the line carries, samples per second

// The encodings the prompts are written in: the engine plays 16-bit PCM at any
// rate and IMA ADPCM.
enum class WaveKind { Ima8k, Pcm8k, Pcm16k, Pcm11k };

// A sine of `hz` for `ms`, with 5 ms ramps at both ends, at `amplitude` of
// full scale. False when the file cannot be written.
bool WriteTone(const std::string& path, double hz, int ms, WaveKind kind, double amplitude = 0.3);

// 8 kHz 16-bit PCM samples as a wave file.
bool WritePcm8k(const std::string& path, const std::vector<int16_t>& samples);

// Linear sweeps from `fromHz` to `toHz`, one every `periodMs`, for `ms` at
// 8 kHz, with a 3.7 Hz "syllable" envelope between 40% and 100% of
// `amplitude`: a test voice that never holds one frequency for a 10 ms window,
// never holds two at once (no DTMF pair), and lines up with itself at one lag
// only.
std::vector<int16_t> Sweep(double fromHz, double toHz, int ms, int periodMs = 125, double amplitude = 0.3);

struct SoundInfo {
    int rate = 0;
    int channels = 0;
    int64_t frames = 0;
    int format = 0; // libsndfile SF_FORMAT_* bits
};
// Opens the file with libsndfile; nullopt when it cannot (an unfinished or
// broken file).
std::optional<SoundInfo> Inspect(const std::string& path);

// A finished RIFF/WAVE file: the RIFF size is the file size less 8, the data
// chunk lies inside the file and libsndfile opens it with audio in it. False
// with the reason otherwise.
bool WaveComplete(const std::string& path, std::string& why);

// A mono 8 kHz file decoded to floats in [-1, 1]; nullopt when the file cannot
// be read or is not 8 kHz mono.
std::optional<std::vector<float>> ReadMono8k(const std::string& path);

} // namespace e2e
