// SPDX-License-Identifier: Apache-2.0
// The wave parsers and every play source kind over memory: parse the bytes
// as a wave file and as a resource, then load them as each resource kind and
// play them to the end with seeks in between. The first input byte chooses
// the block size and the seek points; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "byte_reader.h"
#include "linecard.h"
#include "play_source.h"
#include "wave_format.h"

using namespace lc::audio;

namespace {

// Plays the loaded source to its end; bounded, since a source may be long.
void PlayOut(PlaySource& source, uint32_t blockSize, uint8_t seed) {
    std::vector<uint8_t> block(blockSize);
    if (!source.prepareForPlay())
        return;
    for (int i = 0; i < 4096; ++i) {
        if (i == 3)
            source.seek(uint64_t{seed} * 97);
        const PlaySource::Served served = source.serve(block);
        if (served.bytes > block.size())
            __builtin_trap();
        if (served.ended)
            break;
    }
    source.rewind();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t seed = data[0];
    const std::span<const uint8_t> bytes(data + 1, size - 1);
    const uint32_t blockSize = 80u * (1 + seed % 4); // 80..320, as the engine's block sizes

    WaveInfo info;
    const MemoryReader reader(bytes);
    if (ParseWave(reader, info) == WaveParse::Ok && info.dataOffset + uint64_t{info.dataSize} > bytes.size())
        __builtin_trap(); // the parser promised audio beyond the input
    ParseCanonicalWave(bytes, info);

    PlaySource source;
    if (source.loadWaveResource(bytes, blockSize))
        PlayOut(source, blockSize, seed);
    for (uint8_t form : {LC_PCM_LINEAR16, LC_PCM_MULAW, LC_PCM_ALAW})
        if (source.loadPcmResource(bytes, form, blockSize))
            PlayOut(source, blockSize, seed);
    source.release();
    return 0;
}
