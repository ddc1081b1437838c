// SPDX-License-Identifier: Apache-2.0
// IMA ADPCM codec throughput and exactness: our block codec against
// libsndfile's IMA ADPCM on the same audio (the speech corpus when
// $LC_BENCH_CORPUS names it, else a synthetic sweep), 8 kHz mono, 256-byte
// blocks. Prints one table: samples per second each way, the ratio, and the
// largest sample difference between the two decoders.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_signals.h"
#include "ima_adpcm.h"
#include "sndfile_memory.h"

namespace {

using Clock = std::chrono::steady_clock;
// A mono IMA block opens with a 4-byte header that holds its first sample; the other 252 bytes
// carry two 4-bit codes each, so 252 * 2 + 1 = 505 samples.
constexpr size_t kSpb = 505, kBlock = 256;
constexpr int kRepeats = 7;

std::vector<int16_t> LoadAudio() {
    std::vector<int16_t> s = bench::loadCorpus();
    // A corpus under 60 s is overwritten whole by 120 s of synthetic signal, not topped up.
    if (s.size() < 8000 * 60) {
        s.resize(8000 * 120);
        for (size_t i = 0; i < s.size(); ++i) {
            // t restarts every 10 s, and the phase (150 + 300t)t makes the pitch rise as 150 +
            // 600t Hz within each pass.
            const double t = static_cast<double>(i % 80000) / 8000;
            s[i] = static_cast<int16_t>(std::lround(15000 * std::sin(2 * M_PI * (150 + 300 * t) * t) *
                                                    (0.3 + 0.7 * std::fabs(std::sin(3 * t)))));
        }
    }
    // Whole blocks only, since the loops in main index by block: the 960000 synthetic samples
    // become 1900 * 505 = 959500.
    s.resize(s.size() / kSpb * kSpb);
    return s;
}

// The fastest run is the one least disturbed by other load. f runs kRepeats times, so it must
// leave the same result each time.
template <class F> double BestSeconds(F f) {
    double best = 1e9;
    for (int r = 0; r < kRepeats; ++r) {
        const auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

} // namespace

int main() {
    const std::vector<int16_t> pcm = LoadAudio();
    const size_t blocks = pcm.size() / kSpb;
    std::vector<uint8_t> ours(blocks * kBlock);
    std::vector<int16_t> oursDecoded(pcm.size());

    // The encoder is built inside the timed function, so each repeat starts from the same state
    // and writes the same bytes to ours.
    const double ourEncode = BestSeconds([&] {
        lc::dsp::ImaEncoder enc;
        for (size_t b = 0; b < blocks; ++b)
            enc.encodeBlock(std::span(&pcm[b * kSpb], kSpb), std::span(&ours[b * kBlock], kBlock));
    });
    const double ourDecode = BestSeconds([&] {
        for (size_t b = 0; b < blocks; ++b)
            lc::dsp::ImaDecodeBlock(std::span(&ours[b * kBlock], kBlock),
                                    std::span(&oursDecoded[b * kSpb], kSpb));
    });

    lc::test::MemFile sfFile;
    bool sfOk = true;
    // The call stands left of && so that it runs in every repeat, while one failure keeps sfOk
    // false.
    const double sfEncode = BestSeconds([&] { sfOk = lc::test::SndfileEncodeIma(pcm, sfFile) && sfOk; });
    std::vector<int16_t> sfDecoded(pcm.size());
    const double sfDecode = BestSeconds([&] { sfOk = lc::test::SndfileDecode(sfFile, sfDecoded) && sfOk; });
    // A short decode must stop here, because the comparison below indexes sfDecoded up to
    // pcm.size().
    if (!sfOk || sfDecoded.size() < pcm.size()) {
        std::fprintf(stderr, "libsndfile could not encode and decode the audio\n");
        return 1;
    }

    // Exactness: our decoder on libsndfile's blocks against libsndfile's decoder.
    const size_t off = lc::test::DataOffset(sfFile.bytes);
    int maxDiff = 0;
    std::vector<int16_t> block(kSpb);
    // The second condition keeps each read a whole block inside the file's bytes.
    for (size_t b = 0; b < blocks && off + (b + 1) * kBlock <= sfFile.bytes.size(); ++b) {
        lc::dsp::ImaDecodeBlock(std::span(&sfFile.bytes[off + b * kBlock], kBlock), block);
        for (size_t i = 0; i < kSpb; ++i)
            maxDiff = std::max(maxDiff, std::abs(block[i] - sfDecoded[b * kSpb + i]));
    }
    // And the two encoders' bytes.
    size_t differing = 0;
    // Only positions present in both outputs are compared; the count is printed but does not
    // affect the exit status.
    for (size_t i = 0; i < ours.size() && off + i < sfFile.bytes.size(); ++i)
        differing += ours[i] != sfFile.bytes[off + i];

    const double n = static_cast<double>(pcm.size());
    std::printf("IMA ADPCM, %zu samples (%.0f s at 8 kHz), best of %d runs\n", pcm.size(), n / 8000,
                kRepeats);
    std::printf("%-8s %18s %18s %10s\n", "", "ours (Msamples/s)", "libsndfile", "ratio");
    // The ratio divides libsndfile's time by ours, so 0.4 s against 0.2 s prints 2.00 and above 1
    // means ours is faster.
    std::printf("%-8s %18.1f %18.1f %10.2f\n", "encode", n / ourEncode / 1e6, n / sfEncode / 1e6,
                sfEncode / ourEncode);
    std::printf("%-8s %18.1f %18.1f %10.2f\n", "decode", n / ourDecode / 1e6, n / sfDecode / 1e6,
                sfDecode / ourDecode);
    std::printf("max sample difference, our decoder vs libsndfile's on libsndfile's blocks: %d\n", maxDiff);
    std::printf("coded bytes differing, our encoder vs libsndfile's: %zu of %zu\n", differing, ours.size());
    // Only decoder exactness decides the exit status; speed does not.
    return maxDiff == 0 ? 0 : 1;
}
