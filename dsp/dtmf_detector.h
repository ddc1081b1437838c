// SPDX-License-Identifier: Apache-2.0
// DTMF detector (ITU-T Q.23 / Q.24 key set "123A456B789C*0#D").
//
// Eight Goertzel filters (rows 697, 770, 852, 941 Hz; columns 1209, 1336,
// 1477, 1633 Hz) run over 102-sample blocks (12.75 ms) of the decoded mu-law
// stream. A block is evaluated every half block (51 samples), so each block
// is made of two halves; the halves also give the phase advance of each
// tone, from which its frequency is measured.
//
// Before the filters, a high-pass (6th-order elliptic: at least 30 dB down
// at 630 Hz and below, within 0.3 dB from 690 Hz up) removes the
// call-progress tones of every tone zone (350-620 Hz, with their modulation
// sidebands), so that keys are found with a dial, ringback or busy tone up
// to 12 dB louder than the keys, as when a caller presses keys while the
// echo of a tone comes back. Its complement, an elliptic low-pass (passband
// to 630 Hz, 30 dB down from 690 Hz), measures the low band it removed.
// The energy-share check is made against the whole signal (filtered plus
// low band), as without the split. Where the key falls short of it, a zone
// tone may be the rest: the block is then accepted when the key carries 90 %
// of the filtered signal and the low band's energy lies at 300 Hz or above
// (its lag-one autocorrelation at most a 300 Hz sine's), where zone tones
// are and where speech and music whose harmonics land on a key's
// frequencies are not: their fundamental lies below. The test needs no
// history, so a key is found from its first block wherever it falls in a
// cadence, also when it starts on the same sample as the tone, and the
// share against the whole signal still guards speech mixed with a steady
// tone, whose own low band is never explained away.
//
// Halves whose whole signal stays below -55 dBm0 skip the filters
// altogether: no key can start in them, and a quiet line costs only the
// decoding and one sum of squares per half.
//
// Acceptance (twist = low-group level minus high-group level, in dB):
//   - frequency within +-1.5 % accepted, beyond +-3.5 % rejected: each block
//     must be within kBlockFrequencyLimit and the mean over the confirming
//     blocks within kFrequencyLimit, so that the leakage of one tone into the
//     other's filter, which moves the measure from block to block, averages
//     out;
//   - twist up to 8 dB normal (low group stronger) and 4 dB reverse (the
//     limits are 10 and 6 dB, for the measuring error of off-frequency tones);
//   - pair levels from 0 to -30 dBm0 (each tone 3 dB lower); the weaker
//     tone must reach -42 dBm0;
//   - the two tones' mean deviations together within kPairFrequencyLimit;
//   - tones of 40 ms accepted, tones under 23 ms rejected: a key needs
//     kConfirmBlocks qualifying blocks whose two halves carry balanced tone
//     energy, in a row but for at most one block without it (the onset of a
//     zone tone under a short key spoils a block);
//   - one report per press: a held key survives energy dips of 10 ms and is
//     released only after kReleaseBlocks consecutive blocks without it.
//
// Write-back: when set, process() rewrites the frame it examined with the
// detector's processed samples re-encoded to mu-law. Processing removes the
// DTMF signal: while a key is held (from the frame where it is reported to
// the frame where it is released) the frame becomes mu-law silence (0xFF);
// any other frame is the decoded samples re-encoded (which maps the negative
// zero code 0x7F to 0xFF and leaves every other code unchanged).
//
// A value type: one per direction per channel. All methods are called from
// one thread (the engine tick); no allocation, no lock, no I/O.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "dtmf_band_split.h"
#include "goertzel.h"

namespace lc::dsp {

class DtmfDetector {
  public:
    static constexpr int kBlockSamples = 102;
    static constexpr int kHalfSamples = kBlockSamples / 2;
    static constexpr int kConfirmBlocks = 4;
    static constexpr int kReleaseBlocks = 4;
    static constexpr double kFrequencyLimit = 0.025;     // mean relative deviation of a key
    static constexpr double kBlockFrequencyLimit = 0.03; // relative deviation in any block

    DtmfDetector();

    // Forgets any tone in progress and any held key (write-back is kept).
    void reset();

    void setWriteBack(bool on) { writeBack_ = on; }
    bool writeBack() const { return writeBack_; }

    // Examines one frame of mu-law bytes (80 in the engine; any length works).
    // Returns the key character when a key press is recognised in this frame,
    // otherwise 0. With write-back set, rewrites the frame (see above).
    char process(std::span<uint8_t> ulawFrame);

    // process() in three steps, so that many detectors' filters run at once
    // (analyseAcross, one detector per vector lane): stage() takes the frame
    // (its first kStagedFrameMax bytes), analyseAcross() filters the half
    // blocks it completed, finish() classifies them and does what process()
    // does with the frame, which it gets again, unchanged. Each detector
    // ends as process() would leave it, bit for bit.
    static constexpr std::size_t kStagedFrameMax = kBlockSamples;
    void stage(std::span<const uint8_t> ulawFrame);
    static void analyseAcross(std::span<DtmfDetector* const> detectors);
    char finish(std::span<uint8_t> ulawFrame);

    // For the key the last process() reported: samples from where its tone
    // began to the end of that frame. The key's first qualifying block is
    // taken, one half earlier, since the block before it may already hold
    // most of the tone: the estimate lies up to a block before the true
    // onset, never after it.
    uint32_t keyOnsetAgo() const { return onsetAgo_; }

  private:
    // Bin values of one half block.
    struct Half {
        std::array<float, 8> re{};
        std::array<float, 8> im{};
        std::array<float, 8> energy{};
        float total = 0.0f;     // sum of squared samples after the high-pass
        float low = 0.0f;       // the same after the low-pass: the low band
        float lowLagOne = 0.0f; // sum of low[k] low[k-1]: where the low band's energy lies
    };

    // Samples of the half block being filled, padded to whole vectors of four.
    static constexpr std::size_t kPaddedHalf = (kHalfSamples + 3) / 4 * 4;
    using HalfSamples = std::array<float, kPaddedHalf>;
    // A half block completed by the staged frame: its samples (the high band
    // once filtered), where in the frame it ended, and its bin values.
    struct StagedHalf {
        alignas(16) HalfSamples samples{};
        std::size_t end = 0;
        Half values{};
    };
    static constexpr int kStagedHalvesMax = 2; // kStagedFrameMax bytes complete at most two

    // True when the half is quiet enough to skip the filters; then its
    // values are set and the filters are at rest.
    void beginFrame();
    // Decodes ulaw, which starts offset bytes into the frame, and stages the
    // half blocks it completes.
    void stageSamples(std::span<const uint8_t> ulaw, std::size_t offset);
    // finishHalf for each staged half, in order.
    void finishStaged(std::size_t frameSize);
    void writeBackFrame(std::span<uint8_t> ulawFrame) const;
    bool gateHalf(StagedHalf& half);
    void analyseHalf(StagedHalf& half);
    void takeBins(StagedHalf& half, const float* low);
    static constexpr std::size_t kLanes = DtmfBandSplit::kLanes;
    static void analyseLanes(DtmfDetector* const* detectors, StagedHalf* const* halves, std::size_t count);
    void finishHalf(const Half& current);
    char classify(const Half& a, const Half& b, bool& heldPresent, float& rowDeviation,
                  float& colDeviation) const;

    DtmfBandSplit bands_{};
    alignas(16) HalfSamples halfSamples_{};
    std::array<StagedHalf, kStagedHalvesMax> staged_{};
    int stagedCount_ = 0;
    bool muteFrame_ = false; // write-back silences the frame: a key was held in it
    float lastLow_ = 0.0f;   // last low-band sample of the previous half
    int halfCount_ = 0;
    Half previous_{};
    bool havePrevious_ = false;

    char held_ = 0;                // key being pressed, reported already
    int misses_ = 0;               // consecutive blocks without the held key
    char candidate_ = 0;           // key seen but not yet confirmed
    bool gapTaken_ = false;        // the candidate has had its one block of absence
    int hits_ = 0;                 // consecutive blocks of the candidate
    float rowDeviationSum_ = 0.0f; // relative frequency deviations over those blocks
    float colDeviationSum_ = 0.0f;
    char reported_ = 0;       // key confirmed during the current frame
    uint32_t onsetAgo_ = 0;   // samples from its tone's start to the frame's end
    int candidateHalves_ = 0; // halves since the candidate's first block, gaps included
    int reportedHalves_ = 0;  // halves from the reported key's onset to the half that confirmed it
    bool writeBack_ = false;
};

} // namespace lc::dsp
