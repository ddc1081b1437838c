// SPDX-License-Identifier: Apache-2.0
// CTDMAudio: the exported handle; every method forwards to CTDMAudioImpl.
// Also the engine-facing operations of ctdm_audio_engine.h.
#include "ctdm_audio_engine.h"
#include "ctdm_audio_impl.h"

// Gives the application a handle that owns one implementation object, where all state, locking and
// return values come from. Application calls arrive through the members and engine calls through
// the free functions at the end, and both reach that same object. SetBlockSize must come first,
// since the block buffers get their size from it.
CTDMAudio::CTDMAudio() : impl_(std::make_unique<CTDMAudioImpl>()) {}
// Defined where CTDMAudioImpl is complete, because deleting impl_ needs its destructor, which
// stops echo, playback and recording.
CTDMAudio::~CTDMAudio() = default;

int CTDMAudio::LoadPcmFile(const char* path, unsigned char format) {
    return impl_->loadPcmFile(path, format);
}
int CTDMAudio::LoadPcmResource(const ResourceModule* module, unsigned int id, unsigned char format,
                               const char* type) {
    return impl_->loadPcmResource(module, id, format, type);
}
int CTDMAudio::LoadWaveFile(const char* path) {
    return impl_->loadWaveFile(path);
}
int CTDMAudio::LoadWaveResource(const ResourceModule* module, unsigned int id, const char* type) {
    return impl_->loadWaveResource(module, id, type);
}
unsigned long CTDMAudio::GetLength() {
    return impl_->length();
}
unsigned long CTDMAudio::GetCurPos() {
    return impl_->position();
}
int CTDMAudio::SeekTo(unsigned long pos) {
    return impl_->seekTo(pos);
}
int CTDMAudio::Play() {
    return impl_->play();
}
int CTDMAudio::Pause() {
    return impl_->pause();
}
int CTDMAudio::Stop() {
    return impl_->stop();
}
int CTDMAudio::Close() {
    return impl_->close();
}
int CTDMAudio::IsPlayFinished() {
    return impl_->isPlayFinished();
}
int CTDMAudio::SaveToPcmFile(const char* path, unsigned char format) {
    // A recording still running is stopped and finished before the new file is created.
    return impl_->saveToPcmFile(path, format);
}
int CTDMAudio::SaveToWaveFile(const char* path) {
    return impl_->saveToWaveFile(path);
}
int CTDMAudio::RecStart() {
    // Gives 1 when already recording, and 0 with EBADF when no file has been set up to record
    // into.
    return impl_->recStart();
}
int CTDMAudio::RecStop() {
    return impl_->recStop();
}
unsigned long CTDMAudio::GetRecLength() {
    return impl_->recLength();
}
int CTDMAudio::EchoStart() {
    // Refused with 0 while playing or recording.
    return impl_->echoStart();
}
int CTDMAudio::EchoStop() {
    return impl_->echoStop();
}
// The third argument is ignored. With a block size of 800, a len of 1000 has its first 800 bytes
// copied and a len of 799 is refused.
int CTDMAudio::PutPcmData(const unsigned char* data, unsigned int len, unsigned char) {
    return impl_->putPcmData(data, len);
}

namespace lc::audio {
void SetBlockSize(CTDMAudio& audio, uint32_t blockSize) {
    CTDMAudioAccess::impl(audio).setBlockSize(blockSize);
}
int OnPlayRefill(CTDMAudio& audio, uint8_t* dest, uint32_t count) {
    return CTDMAudioAccess::impl(audio).onPlayRefill(dest, count);
}
int OnRecordedBlock(CTDMAudio& audio, const uint8_t* src, uint32_t count) {
    return CTDMAudioAccess::impl(audio).onRecordedBlock(src, count);
}
void OnReceivedKey(CTDMAudio& audio, int32_t fromHandedEnd) {
    CTDMAudioAccess::impl(audio).onReceivedKey(fromHandedEnd);
}
} // namespace lc::audio
