// SPDX-License-Identifier: Apache-2.0
// Tests of the simulator's wave file reading (any rate and channel count to 8 kHz mono) and writing.
#include "test_decoders.h"
#include "wave_io.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>

using namespace sim;

namespace {

// Writes a tone file: `hz` in the first channel, silence in the others.
std::string write_tone(const std::string& name, int rate, int channels, double seconds, double hz) {
    const std::string path = testing::TempDir() + "/" + name;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    const auto frames = static_cast<size_t>(rate * seconds);
    // Samples of all channels are interleaved and start at zero, so the loop needs to write only
    // the first of each group and the others stay silent.
    std::vector<short> data(frames * static_cast<size_t>(channels), 0);
    for (size_t i = 0; i < frames; ++i)
        data[i * static_cast<size_t>(channels)] =
            static_cast<short>(16000 * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate));
    // The count is in frames, one sample for every channel, not in single samples.
    sf_writef_short(f, data.data(), static_cast<sf_count_t>(frames));
    sf_close(f);
    return path;
}

TEST(LoadSpeech, StereoAt44100BecomesMono8k) {
    std::string error;
    const auto samples = load_speech(write_tone("stereo.wav", 44100, 2, 1.0, 1000), error);
    ASSERT_TRUE(samples) << error;
    // One second at 44100 Hz should give 8000 samples; the margin of 2 allows for rounding at the
    // ends of the resampling.
    EXPECT_NEAR(static_cast<double>(samples->size()), 8000, 2);
    const std::span all(*samples);
    // The first 800 samples (100 ms) are skipped to keep the start of the conversion out of the
    // measurement. The 4000 that follow hold exactly 500 periods of 1000 Hz, so the tone's share
    // is not blurred by a partial period.
    EXPECT_GT(simtest::tone_share(all.subspan(800, 4000), 1000), 0.95);
    // The tone has a peak of 16000 and the other channel is silent, so the average peaks at 8000,
    // an RMS of about 5657. Taking only the first channel would give twice that.
    EXPECT_NEAR(simtest::rms(all.subspan(800, 4000)), 16000 / 2 / std::sqrt(2.0), 300) << "channels averaged";
}

TEST(LoadSpeech, ContentAboveTheTelephoneBandDoesNotAlias) {
    // 6 kHz at 48 kHz would fold to 2 kHz without the low-pass.
    std::string error;
    const auto samples = load_speech(write_tone("high.wav", 48000, 1, 0.5, 6000), error);
    ASSERT_TRUE(samples) << error;
    // Unfiltered, the tone would have an RMS of about 11314, so the limit of 200 asks for roughly
    // 35 dB of attenuation. The window ends at sample 3600 of about 4000, away from both edges.
    EXPECT_LT(simtest::rms(std::span(*samples).subspan(400, 3200)), 200);
}

TEST(LoadSpeech, EightKilohertzMonoIsKept) {
    std::string error;
    const auto samples = load_speech(write_tone("mono8k.wav", 8000, 1, 0.5, 440), error);
    ASSERT_TRUE(samples) << error;
    // The file is already at 8 kHz, so the length must match exactly: 8000 x 0.5 samples, with no
    // margin.
    EXPECT_EQ(samples->size(), 4000u);
    EXPECT_GT(simtest::tone_share(*samples, 440), 0.95);
}

TEST(LoadSpeech, RefusesWhatIsNoSoundFile) {
    const std::string path = testing::TempDir() + "/not_a_wave.wav";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(path) << "plain text, not audio";
    std::string error;
    EXPECT_FALSE(load_speech(path, error));
    EXPECT_NE(error.find("cannot read"), std::string::npos);
    EXPECT_FALSE(load_speech(testing::TempDir() + "/missing.wav", error));
}

TEST(WaveRecorder, WritesEightKilohertzSixteenBitMono) {
    const std::string path = testing::TempDir() + "/recorded.wav";
    {
        std::string error;
        auto rec = WaveRecorder::create(path, error);
        ASSERT_TRUE(rec) << error;
        // The ramp includes both ends of the 16-bit range, which would show any scaling or
        // clipping on the way to the file.
        const std::vector<int16_t> ramp = {0, 100, -100, 32767, -32768};
        rec->write(ramp);
    }
    // The recorder went out of scope above, so the file is read back only after its owner is gone.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.samplerate, 8000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    short back[5];
    EXPECT_EQ(sf_readf_short(f, back, 5), 5);
    sf_close(f);
    EXPECT_EQ(back[3], 32767);
    EXPECT_EQ(back[4], -32768);
}

} // namespace
