// SPDX-License-Identifier: Apache-2.0
// wave_io.h: wave files for the simulated far ends and sets (libsndfile):
// loading a file to speak, recording what a port sends.
#ifndef SIM_WAVE_IO_H
#define SIM_WAVE_IO_H

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace sim {

// Longest file `say` accepts, in seconds of audio.
inline constexpr int kMaxSpeechSeconds = 300;

// Reads a sound file of any rate and channel count supported by libsndfile and
// converts it to 8 kHz mono (channels averaged, band-limited resampling).
// On failure returns nullopt and sets error to a one-line reason.
std::optional<std::vector<int16_t>> load_speech(const std::string& path, std::string& error);

// Resamples mono samples (full scale 1.0) from rate_in Hz to 8 kHz, 16-bit.
std::vector<int16_t> resample_to_8k(std::span<const float> mono, int rate_in);

// An 8 kHz mono 16-bit PCM wave file being written. Owned by one port model.
class WaveRecorder {
  public:
    // Creates the file; nullptr (and error) when it cannot be created.
    static std::unique_ptr<WaveRecorder> create(const std::string& path, std::string& error);
    ~WaveRecorder(); // finishes the file
    WaveRecorder(const WaveRecorder&) = delete;
    WaveRecorder& operator=(const WaveRecorder&) = delete;
    void write(std::span<const int16_t> samples);

  private:
    explicit WaveRecorder(SNDFILE* file) : file_(file) {}
    SNDFILE* file_;
};

} // namespace sim

#endif
