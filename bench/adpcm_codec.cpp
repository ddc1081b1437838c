// IMA ADPCM codec throughput and exactness: our block codec against
// libsndfile's IMA ADPCM on the same audio (the speech corpus when
// $LC_BENCH_CORPUS names it, else a synthetic sweep), 8 kHz mono, 256-byte
// blocks. Prints one table: samples per second each way, the ratio, and the
// largest sample difference between the two decoders.
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "ima_adpcm.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kSpb = 505, kBlock = 256;
constexpr int kRepeats = 7;

struct MemFile {
    std::vector<uint8_t> bytes;
    sf_count_t pos = 0;
};
sf_count_t MemLen(void* u) { return static_cast<sf_count_t>(static_cast<MemFile*>(u)->bytes.size()); }
sf_count_t MemSeek(sf_count_t off, int whence, void* u) {
    auto* m = static_cast<MemFile*>(u);
    m->pos = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : MemLen(u)) + off;
    return m->pos;
}
sf_count_t MemRead(void* p, sf_count_t n, void* u) {
    auto* m = static_cast<MemFile*>(u);
    n = std::min(n, std::max<sf_count_t>(0, MemLen(u) - m->pos));
    std::memcpy(p, m->bytes.data() + m->pos, static_cast<size_t>(n));
    m->pos += n;
    return n;
}
sf_count_t MemWrite(const void* p, sf_count_t n, void* u) {
    auto* m = static_cast<MemFile*>(u);
    if (static_cast<size_t>(m->pos + n) > m->bytes.size()) m->bytes.resize(static_cast<size_t>(m->pos + n));
    std::memcpy(m->bytes.data() + m->pos, p, static_cast<size_t>(n));
    m->pos += n;
    return n;
}
sf_count_t MemTell(void* u) { return static_cast<MemFile*>(u)->pos; }
SF_VIRTUAL_IO kIo = {MemLen, MemSeek, MemRead, MemWrite, MemTell};

std::vector<int16_t> LoadAudio() {
    std::vector<int16_t> s;
    if (const char* corpus = std::getenv("LC_BENCH_CORPUS")) {
        std::ifstream in(corpus, std::ios::binary);
        std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        s.resize(raw.size() / 2);
        std::memcpy(s.data(), raw.data(), s.size() * 2);
    }
    if (s.size() < 8000 * 60) {
        s.resize(8000 * 120);
        for (size_t i = 0; i < s.size(); ++i) {
            const double t = static_cast<double>(i % 80000) / 8000;
            s[i] = static_cast<int16_t>(std::lround(15000 * std::sin(2 * M_PI * (150 + 300 * t) * t) *
                                                    (0.3 + 0.7 * std::fabs(std::sin(3 * t)))));
        }
    }
    s.resize(s.size() / kSpb * kSpb);
    return s;
}

template <class F>
double BestSeconds(F f) {
    double best = 1e9;
    for (int r = 0; r < kRepeats; ++r) {
        const auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

size_t DataOffset(const std::vector<uint8_t>& w) {
    for (size_t p = 12; p + 8 <= w.size();) {
        uint32_t size;
        std::memcpy(&size, &w[p + 4], 4);
        if (std::memcmp(&w[p], "data", 4) == 0) return p + 8;
        p += 8 + size + (size & 1);
    }
    return 0;
}

} // namespace

int main() {
    const std::vector<int16_t> pcm = LoadAudio();
    const size_t blocks = pcm.size() / kSpb;
    std::vector<uint8_t> ours(blocks * kBlock);
    std::vector<int16_t> oursDecoded(pcm.size());

    const double ourEncode = BestSeconds([&] {
        lc::dsp::ImaEncoder enc;
        for (size_t b = 0; b < blocks; ++b)
            enc.encodeBlock(std::span(&pcm[b * kSpb], kSpb), std::span(&ours[b * kBlock], kBlock));
    });
    const double ourDecode = BestSeconds([&] {
        for (size_t b = 0; b < blocks; ++b)
            lc::dsp::ImaDecodeBlock(std::span(&ours[b * kBlock], kBlock), std::span(&oursDecoded[b * kSpb], kSpb));
    });

    MemFile sfFile;
    const double sfEncode = BestSeconds([&] {
        sfFile = MemFile{};
        sfFile.bytes.reserve(ours.size() + 4096);
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM;
        SNDFILE* f = sf_open_virtual(&kIo, SFM_WRITE, &info, &sfFile);
        sf_write_short(f, pcm.data(), static_cast<sf_count_t>(pcm.size()));
        sf_close(f);
    });
    std::vector<int16_t> sfDecoded(pcm.size());
    const double sfDecode = BestSeconds([&] {
        sfFile.pos = 0;
        SF_INFO info{};
        SNDFILE* f = sf_open_virtual(&kIo, SFM_READ, &info, &sfFile);
        sf_read_short(f, sfDecoded.data(), static_cast<sf_count_t>(sfDecoded.size()));
        sf_close(f);
    });

    // Exactness: our decoder on libsndfile's blocks against libsndfile's decoder.
    const size_t off = DataOffset(sfFile.bytes);
    int maxDiff = 0;
    std::vector<int16_t> block(kSpb);
    for (size_t b = 0; b < blocks && off + (b + 1) * kBlock <= sfFile.bytes.size(); ++b) {
        lc::dsp::ImaDecodeBlock(std::span(&sfFile.bytes[off + b * kBlock], kBlock), block);
        for (size_t i = 0; i < kSpb; ++i) maxDiff = std::max(maxDiff, std::abs(block[i] - sfDecoded[b * kSpb + i]));
    }
    // And the two encoders' bytes.
    size_t differing = 0;
    for (size_t i = 0; i < ours.size() && off + i < sfFile.bytes.size(); ++i)
        differing += ours[i] != sfFile.bytes[off + i];

    const double n = static_cast<double>(pcm.size());
    std::printf("IMA ADPCM, %zu samples (%.0f s at 8 kHz), best of %d runs\n", pcm.size(), n / 8000, kRepeats);
    std::printf("%-8s %18s %18s %10s\n", "", "ours (Msamples/s)", "libsndfile", "ratio");
    std::printf("%-8s %18.1f %18.1f %10.2f\n", "encode", n / ourEncode / 1e6, n / sfEncode / 1e6, sfEncode / ourEncode);
    std::printf("%-8s %18.1f %18.1f %10.2f\n", "decode", n / ourDecode / 1e6, n / sfDecode / 1e6, sfDecode / ourDecode);
    std::printf("max sample difference, our decoder vs libsndfile's on libsndfile's blocks: %d\n", maxDiff);
    std::printf("coded bytes differing, our encoder vs libsndfile's: %zu of %zu\n", differing, ours.size());
    return maxDiff == 0 ? 0 : 1;
}
