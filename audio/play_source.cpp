// SPDX-License-Identifier: Apache-2.0
// Play sources (see play_source.h).
#include "play_source.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "g711.h"

namespace lc::audio {
namespace {

// Turns headerless PCM or wave data, from a file or from memory, into blocks of 8 kHz mu-law. A
// load sets kind_, sizes the working buffers for the block size and computes the length;
// prepareForPlay() then measures a file again and places the cursor, and serve() picks the reader
// for the kind. The position counts 8 kHz output samples while cursor_ counts bytes in the source,
// so a change of position must be followed by placeCursor() unless the reader derives the cursor
// itself. A failed load leaves the kind at None, which serves zero bytes and reports the end.
constexpr uint8_t kMulawSilence = 0xFF;

bool IsFile(SourceKind k) {
    return k == SourceKind::PcmFile || k == SourceKind::WaveFilePcm || k == SourceKind::WaveFileAdpcm;
}
bool IsAdpcm(SourceKind k) {
    return k == SourceKind::WaveFileAdpcm || k == SourceKind::WaveResourceAdpcm;
}
uint32_t BytesPerSample(PcmForm f) {
    return f == PcmForm::Linear16 ? 2 : 1;
}

// Buffer of a headerless PCM source: 2N for Linear16, N for A-law, none for mu-law.
std::vector<uint8_t> PcmBuffer(PcmForm form, uint32_t blockSize) {
    // Mu-law needs no conversion and is read straight into the caller's block.
    if (form == PcmForm::MuLaw)
        return {};
    return std::vector<uint8_t>(size_t{blockSize} * BytesPerSample(form), kMulawSilence);
}

// Input frames at `rate` that cover `samples` output samples at 8 kHz.
uint64_t FramesFor(uint64_t samples, uint32_t rate) {
    // Rounds down: 160 samples at 11025 Hz need 220.5 frames and get 220.
    return samples * rate / 8000;
}

} // namespace

// Codes other than 0 and 2 fall through to mu-law; none is refused.
PcmForm PcmFormOf(uint8_t code) {
    if (code == 0)
        return PcmForm::Linear16;
    if (code == 2)
        return PcmForm::ALaw;
    return PcmForm::MuLaw;
}

// Each load calls this first, so a load that fails midway cannot leave the former source playable.
// form_ and blockSize_ keep their old values, which serve() does not use while the kind is None.
void PlaySource::release() {
    kind_ = SourceKind::None;
    reader_.reset();
    wave_ = WaveInfo{};
    buffer_ = {};
    codedBlock_ = {};
    decodedPcm_ = {};
    framesPerBlock_ = samplesPerBlock_ = decoded_ = 0;
    cursor_ = dataEnd_ = 0;
    setLength(0);
    setPosition(0);
}

void PlaySource::setLength(uint64_t samples) {
    // A length beyond 32 bits is held at the maximum instead of wrapping to a small number.
    length_.store(static_cast<uint32_t>(std::min<uint64_t>(samples, UINT32_MAX)), std::memory_order_relaxed);
}

bool PlaySource::loadPcmFile(const char* path, uint8_t format, uint32_t blockSize) {
    release();
    try {
        auto file = std::make_unique<FileReader>(path);
        if (!file->valid())
            return false;
        form_ = PcmFormOf(format);
        buffer_ = PcmBuffer(form_, blockSize);
        reader_ = std::move(file);
    } catch (const std::bad_alloc&) {
        release();
        return false;
    }
    // The kind is set only after the allocations that can throw, so a source is never marked
    // playable without its buffer and reader.
    blockSize_ = blockSize;
    kind_ = SourceKind::PcmFile;
    // Whole samples only: 5 bytes of Linear16 count as 2 samples.
    setLength(reader_->size() / BytesPerSample(form_));
    return true;
}

bool PlaySource::loadPcmResource(std::span<const uint8_t> bytes, uint8_t format, uint32_t blockSize) {
    release();
    try {
        form_ = PcmFormOf(format);
        buffer_ = PcmBuffer(form_, blockSize);
        reader_ = std::make_unique<MemoryReader>(bytes);
    } catch (const std::bad_alloc&) {
        release();
        return false;
    }
    blockSize_ = blockSize;
    kind_ = SourceKind::PcmResource;
    setLength(bytes.size() / BytesPerSample(form_));
    return true;
}

bool PlaySource::loadWaveFile(const char* path, uint32_t blockSize) {
    release();
    try {
        auto file = std::make_unique<FileReader>(path);
        WaveInfo info;
        if (!file->valid() || ParseWave(*file, info) != WaveParse::Ok)
            return false;
        return loadWave(std::move(file), info, true, blockSize);
    } catch (const std::bad_alloc&) {
        release();
        return false;
    }
}

bool PlaySource::loadWaveResource(std::span<const uint8_t> bytes, uint32_t blockSize) {
    release();
    WaveInfo info;
    // Bytes that are no wave at all are still played as raw PCM, but a damaged wave is refused.
    switch (ParseCanonicalWave(bytes, info)) {
    case WaveParse::Ok:
        break;
    case WaveParse::NotWave: // raw 8 kHz mono 16-bit PCM, all of it
        info = WaveInfo{};
        info.formatTag = kWaveFormatPcm;
        info.channels = 1;
        info.sampleRate = 8000;
        info.bitsPerSample = 16;
        info.blockAlign = 2;
        info.dataSize = static_cast<uint32_t>(std::min<size_t>(bytes.size(), UINT32_MAX));
        break;
    case WaveParse::Damaged:
        return false;
    }
    try {
        return loadWave(std::make_unique<MemoryReader>(bytes), info, false, blockSize);
    } catch (const std::bad_alloc&) {
        // loadWave() may have set the kind and some buffers before an allocation failed; this
        // returns the source to empty.
        release();
        return false;
    }
}

bool PlaySource::loadWave(std::unique_ptr<ByteReader> reader, const WaveInfo& info, bool file,
                          uint32_t blockSize) {
    if (info.adpcm()) {
        samplesPerBlock_ = static_cast<uint32_t>(dsp::ImaSamplesPerBlock(info.blockAlign));
        // serveAdpcm() decodes only while fewer than blockSize samples wait, so it needs room for
        // up to blockSize - 1 plus one coded block. With blocks of 160 and 505 samples per coded
        // block this gives 0 + 1010 bytes, where at most 159 + 505 = 664 are used.
        buffer_.assign(size_t{blockSize} / samplesPerBlock_ * samplesPerBlock_ + 2 * size_t{samplesPerBlock_},
                       kMulawSilence);
        codedBlock_.assign(info.blockAlign, 0);
        decodedPcm_.assign(samplesPerBlock_, 0);
        kind_ = file ? SourceKind::WaveFileAdpcm : SourceKind::WaveResourceAdpcm;
    } else {
        framesPerBlock_ = static_cast<uint32_t>(FramesFor(blockSize, info.sampleRate));
        // For a block of 160, a rate of 49 Hz gives 0.98 frames, rounded to 0, and is refused; 50
        // Hz gives 1.
        if (blockSize > 0 && framesPerBlock_ == 0) { // a rate too low to give one frame per block
            release();
            return false;
        }
        buffer_.assign(size_t{framesPerBlock_} * info.channels * 2, kMulawSilence);
        kind_ = file ? SourceKind::WaveFilePcm : SourceKind::WaveResourcePcm;
    }
    reader_ = std::move(reader);
    wave_ = info;
    blockSize_ = blockSize;
    decoded_ = 0;
    dataEnd_ = uint64_t{info.dataOffset} + info.dataSize;
    cursor_ = info.dataOffset;
    setPosition(0);
    // A trailing partial coded block does not count. For PCM, 4000 is 8000 output samples over 2
    // bytes per input sample: 176400 bytes of 44100 Hz stereo give 8000 samples, one second.
    setLength(IsAdpcm(kind_) ? uint64_t{info.dataSize} / info.blockAlign * samplesPerBlock_
                             : uint64_t{info.dataSize} * 4000 / (uint64_t{info.sampleRate} * info.channels));
    return true;
}

// Takes in a file's new size or data chunk before a play; resources keep the length found at load.
bool PlaySource::remeasure() {
    if (kind_ == SourceKind::PcmFile) {
        setLength(reader_->size() / BytesPerSample(form_));
        return true;
    }
    if (!IsFile(kind_))
        return true;
    WaveInfo again;
    // The buffers and per-block counts were sized from these fields at load, so a file whose
    // values differ now cannot be served with them.
    if (ParseWave(*reader_, again) != WaveParse::Ok || again.formatTag != wave_.formatTag ||
        again.channels != wave_.channels || again.sampleRate != wave_.sampleRate ||
        (wave_.adpcm() && again.blockAlign != wave_.blockAlign))
        return false;
    wave_.dataOffset = again.dataOffset;
    wave_.dataSize = again.dataSize;
    dataEnd_ = uint64_t{again.dataOffset} + again.dataSize;
    setLength(IsAdpcm(kind_)
                  ? uint64_t{again.dataSize} / again.blockAlign * samplesPerBlock_
                  : uint64_t{again.dataSize} * 4000 / (uint64_t{again.sampleRate} * again.channels));
    return true;
}

void PlaySource::placeCursor() {
    const uint64_t pos = position();
    switch (kind_) {
    case SourceKind::PcmFile:
    case SourceKind::PcmResource:
        cursor_ = pos * BytesPerSample(form_);
        break;
    case SourceKind::WaveFilePcm:
    case SourceKind::WaveResourcePcm:
        // Position 8000 at 11025 Hz mono is frame 11025, so the cursor stands 22050 bytes into the
        // data.
        cursor_ = wave_.dataOffset + FramesFor(pos, wave_.sampleRate) * wave_.channels * 2;
        break;
    case SourceKind::WaveFileAdpcm:
    case SourceKind::WaveResourceAdpcm:
        // Only a coded block's start can be addressed: with 505 samples per block, position 1200
        // falls in block 2, two block sizes into the data.
        cursor_ = wave_.dataOffset + pos / samplesPerBlock_ * wave_.blockAlign;
        break;
    case SourceKind::None:
        break;
    }
}

bool PlaySource::seek(uint64_t pos) {
    if (kind_ == SourceKind::None)
        return true;
    // A resource refuses a position at or past its end. A file accepts it, because
    // prepareForPlay() measures the file again and starts from 0 if the position is still past the
    // end.
    if (!IsFile(kind_) && pos >= length())
        return false;
    pos = std::min<uint64_t>(pos, UINT32_MAX);
    if (IsAdpcm(kind_)) {
        // Rounds down to a coded block's start, 1200 to 1010 at 505 samples per block, and drops
        // the samples decoded at the old place, which would otherwise be heard first.
        pos = pos / samplesPerBlock_ * samplesPerBlock_;
        decoded_ = 0;
    }
    setPosition(pos);
    placeCursor();
    return true;
}

bool PlaySource::prepareForPlay() {
    // Measuring comes first because the end test below needs the current length, and the cursor is
    // placed last because the data offset may have moved.
    if (kind_ == SourceKind::None || !remeasure())
        return false;
    // A source played to its end starts over; one stopped earlier goes on from its position.
    if (position() >= length()) {
        setPosition(0);
        decoded_ = 0;
    }
    placeCursor();
    return true;
}

void PlaySource::rewind() {
    setPosition(0);
    decoded_ = 0;
    placeCursor();
}

size_t PlaySource::readData(std::span<uint8_t> dest) {
    uint64_t want = dest.size();
    // Wave data stops at the end of its data chunk, so chunks that follow are not played as sound.
    // Headerless sources read on until the reader runs out.
    if (kind_ != SourceKind::PcmFile && kind_ != SourceKind::PcmResource)
        want = cursor_ < dataEnd_ ? std::min<uint64_t>(want, dataEnd_ - cursor_) : 0;
    const size_t got = want > 0 ? reader_->readAt(cursor_, dest.first(want)) : 0;
    cursor_ += got;
    return got;
}

PlaySource::Served PlaySource::serve(std::span<uint8_t> out) {
    // The working buffers were sized for blockSize_, so a larger destination is cut to it.
    out = out.first(std::min<size_t>(out.size(), blockSize_));
    switch (kind_) {
    case SourceKind::PcmFile:
        return servePcmFile(out);
    case SourceKind::PcmResource:
        return servePcmResource(out);
    case SourceKind::WaveFilePcm:
    case SourceKind::WaveResourcePcm:
        return serveWavePcm(out);
    case SourceKind::WaveFileAdpcm:
    case SourceKind::WaveResourceAdpcm:
        return serveAdpcm(out);
    case SourceKind::None:
        break;
    }
    return {0, true};
}

// A short read delivers nothing (Linear16, A-law) or what was read (mu-law).
PlaySource::Served PlaySource::servePcmFile(std::span<uint8_t> out) {
    const size_t n = out.size();
    if (form_ == PcmForm::MuLaw) {
        const size_t got = readData(out);
        // One byte is one sample here, so the cursor is the position. A file of exact blocks
        // reports its end on the following call, with zero bytes.
        setPosition(cursor_);
        return {static_cast<uint32_t>(got), got < n};
    }
    const size_t want = n * BytesPerSample(form_);
    if (readData(std::span(buffer_).first(want)) < want)
        return {0, true};
    if (form_ == PcmForm::Linear16) {
        for (size_t i = 0; i < n; ++i)
            out[i] = dsp::LinearToUlaw(static_cast<int16_t>(Le16(&buffer_[2 * i])));
    } else {
        for (size_t i = 0; i < n; ++i)
            out[i] = dsp::AlawToUlaw(buffer_[i]);
    }
    setPosition(position() + n);
    return {static_cast<uint32_t>(n), false};
}

// Delivers what remains, up to one block; fewer than a block ends the source.
PlaySource::Served PlaySource::servePcmResource(std::span<uint8_t> out) {
    const uint32_t pos = position();
    const size_t take = std::min<size_t>(out.size(), length() > pos ? length() - pos : 0);
    const size_t bps = BytesPerSample(form_);
    uint8_t* raw = form_ == PcmForm::MuLaw ? out.data() : buffer_.data();
    // Derived from the position on each call, so a seek or rewind needs no other state put right
    // for this kind.
    cursor_ = uint64_t{pos} * bps;
    const size_t got = readData(std::span(raw, take * bps)) / bps;
    if (form_ == PcmForm::Linear16) {
        for (size_t i = 0; i < got; ++i)
            out[i] = dsp::LinearToUlaw(static_cast<int16_t>(Le16(&buffer_[2 * i])));
    } else if (form_ == PcmForm::ALaw) {
        for (size_t i = 0; i < got; ++i)
            out[i] = dsp::AlawToUlaw(buffer_[i]);
    }
    setPosition(pos + got);
    return {static_cast<uint32_t>(got), got < out.size()};
}

// Reads one block's frames, keeps channel 0 of each as mu-law (in place, at
// the front of the buffer) and picks the nearest earlier input sample for
// each 8 kHz output sample. A short read delivers nothing.
PlaySource::Served PlaySource::serveWavePcm(std::span<uint8_t> out) {
    const size_t frameBytes = size_t{wave_.channels} * 2;
    if (framesPerBlock_ == 0 || readData(buffer_) < buffer_.size())
        return {0, true};
    // Converting in place works in ascending order: frame f is written at byte f but read from f *
    // frameBytes, so no unread frame is overwritten.
    for (size_t f = 0; f < framesPerBlock_; ++f)
        buffer_[f] = dsp::LinearToUlaw(static_cast<int16_t>(Le16(&buffer_[f * frameBytes])));
    // At 11025 Hz outputs 2 and 3 take inputs 2 and 4, skipping input 3. The bound matters where
    // the frame count was rounded down: at 4040 Hz a block of 160 holds 80 frames, yet output 159
    // maps to frame 80 and must use 79.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = buffer_[std::min<uint64_t>(FramesFor(i, wave_.sampleRate), framesPerBlock_ - 1)];
    setPosition(position() + out.size());
    return {static_cast<uint32_t>(out.size()), false};
}

// Decodes whole coded blocks until a block's worth of mu-law bytes waits,
// delivers it and keeps the rest. A short read ends the source after the
// decoded remainder.
PlaySource::Served PlaySource::serveAdpcm(std::span<uint8_t> out) {
    bool ended = false;
    // With blocks of 160 and 505 samples per coded block, one decode serves three calls and leaves
    // 25 samples; the fourth call decodes again, delivers 160 of 530 and keeps 370.
    while (decoded_ < out.size()) {
        if (readData(codedBlock_) < codedBlock_.size()) {
            ended = true;
            break;
        }
        // Counts samples as decoded, not as delivered, so the position runs ahead of the output by
        // what waits in buffer_.
        setPosition(position() + samplesPerBlock_);
        dsp::ImaDecodeBlock(codedBlock_, decodedPcm_);
        for (uint32_t i = 0; i < samplesPerBlock_; ++i)
            buffer_[decoded_ + i] = dsp::LinearToUlaw(decodedPcm_[i]);
        decoded_ += samplesPerBlock_;
    }
    const uint32_t deliver = std::min<uint32_t>(decoded_, static_cast<uint32_t>(out.size()));
    std::memcpy(out.data(), buffer_.data(), deliver);
    // The ranges can overlap, as when 345 bytes move down by 160, so memcpy would not do.
    std::memmove(buffer_.data(), buffer_.data() + deliver, decoded_ - deliver);
    decoded_ -= deliver;
    // The loop breaks off only with less than a block waiting, so all of it was delivered above
    // and nothing remains when the end is reported.
    return {deliver, ended};
}

} // namespace lc::audio
