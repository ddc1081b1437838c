// SPDX-License-Identifier: Apache-2.0
// A prompt played and a message recorded through the engine's own tick on a
// fake card: the channel's CTDMAudio from event 2, an FXS set off-hook, the
// card's written frames carrying the prompt and the recording holding the
// blocks the tick handed over (event 12).
#include <algorithm>

#include "audio_test_support.h"
#include "engine_harness.h"
#include "g711.h"
#include "ima_adpcm.h"

namespace lc::audio::test {
namespace {

constexpr unsigned kPort = 4; // an FXS port of "OOOOSSSS"
const Bytes kSilentFrame(80, 0xFF);

class EngineAudio : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(h.open(69, 1, 160), LC_OK);
        for (const auto& e : h.log.of(EVT_CHANNEL_AUDIO))
            if (e.channel == kPort)
                audio = reinterpret_cast<CTDMAudio*>(e.value);
        ASSERT_NE(audio, nullptr);
        h.timer(1);
        h.card(0).changeStatus(kPort, 1); // the set is lifted
        h.signal();
        h.log.clear();
        h.card(0).clearWritten();
    }
    // One 10 ms frame: `in` arrives on the port, then the tick runs; when the
    // tick asked for a block while playing, waits for the play worker as the
    // real 10 ms until the next frame would.
    void frame(const Bytes& in) {
        std::vector<Bytes> all(h.card(0).ports(), kSilentFrame);
        all[kPort] = in;
        h.card(0).queueFrames(all);
        const bool playing = audio->IsPlayFinished() == 0;
        const size_t asked = h.log.of(EVT_PLAY_REQUEST).size();
        h.tick();
        CTDMAudioImpl& impl = CTDMAudioAccess::impl(*audio);
        if (playing && h.log.of(EVT_PLAY_REQUEST).size() > asked) {
            ASSERT_TRUE(WaitFor([&] { return impl.refillsServed() > served; }));
            served = impl.refillsServed();
        }
    }
    Bytes sent() {
        Bytes all;
        for (size_t m = 0; m < h.card(0).written().size(); ++m) {
            const Bytes f = h.card(0).writtenFrame(m, kPort);
            all.insert(all.end(), f.begin(), f.end());
        }
        return all;
    }

    lc::test::Harness h{{"OOOOSSSS"}};
    CTDMAudio* audio = nullptr;
    uint64_t served = 0;
};

TEST_F(EngineAudio, PromptReachesTheLineInOrder) {
    TempDir dir;
    Bytes prompt(1600);
    for (size_t i = 0; i < prompt.size(); ++i)
        prompt[i] = static_cast<uint8_t>(i % 200);
    WriteFile(dir.file("prompt.ul"), prompt);
    ASSERT_EQ(audio->LoadPcmFile(dir.file("prompt.ul").c_str(), LC_PCM_MULAW), 1);
    ASSERT_EQ(audio->Play(), 1);
    for (int i = 0; i < 60 && !audio->IsPlayFinished(); ++i)
        frame(kSilentFrame);
    for (int i = 0; i < 4; ++i)
        frame(kSilentFrame);
    EXPECT_EQ(audio->IsPlayFinished(), 1);
    const Bytes line = sent();
    const auto at = std::search(line.begin(), line.end(), prompt.begin(), prompt.end());
    ASSERT_NE(at, line.end()) << "the prompt never reached the line whole";
    EXPECT_TRUE(std::all_of(line.begin(), at, [](uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(
        std::all_of(at + static_cast<long>(prompt.size()), line.end(), [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(EngineAudio, RecordingHoldsTheBlocksTheTickHandedOver) {
    TempDir dir;
    ASSERT_EQ(audio->SaveToWaveFile(dir.file("msg.wav").c_str()), 1);
    ASSERT_EQ(audio->RecStart(), 1);
    for (int i = 0; i < 64; ++i) {
        Bytes in(80);
        for (size_t j = 0; j < 80; ++j)
            in[j] =
                dsp::LinearToUlaw(static_cast<int16_t>(((i * 80 + static_cast<int>(j)) % 50) * 400 - 10000));
        frame(in);
    }
    ASSERT_EQ(audio->RecStop(), 1);
    Bytes handed;
    for (const auto& e : h.log.of(EVT_RECORD_BLOCK))
        handed.insert(handed.end(), e.bytes.begin(), e.bytes.end());
    ASSERT_EQ(handed.size(), 32u * 160); // 5120 samples: 10 coded blocks
    EXPECT_EQ(audio->GetRecLength(), 10u * 505);
    const Bytes file = ReadFile(dir.file("msg.wav"));
    ASSERT_EQ(file.size(), 60u + 10 * 256);
    dsp::ImaEncoder enc;
    std::vector<int16_t> pcm(505);
    uint8_t block[256];
    for (size_t b = 0; b < 10; ++b) {
        for (size_t i = 0; i < 505; ++i)
            pcm[i] = dsp::UlawToLinear(handed[b * 505 + i]);
        enc.encodeBlock(pcm, block);
        ASSERT_EQ(Bytes(block, block + 256), Bytes(file.begin() + 60 + static_cast<long>(b * 256),
                                                   file.begin() + 60 + static_cast<long>((b + 1) * 256)))
            << "block " << b;
    }
}

} // namespace
} // namespace lc::audio::test
