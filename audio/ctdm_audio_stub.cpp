// Placeholder channel audio object: holds its block size, plays silence and
// drops recorded blocks. Replaced by the real implementation.
#include "ctdm_audio_engine.h"

// Answers each CTDMAudio call with a constant and leaves the arguments untouched: loads, Play,
// saves and the recording calls return 0, while seek, pause, stop, close, echo and PutPcmData
// return 1. The one piece of state is the block size, which SetBlockSize writes through
// CTDMAudioAccess into the object that impl_ owns.
class CTDMAudioImpl {
public:
    uint32_t blockSize = 0;
};

struct CTDMAudioAccess {
    static CTDMAudioImpl& impl(CTDMAudio& a) { return *a.impl_; }
};

// One new here pairs with one delete in the destructor, so impl_ is set for the object's whole
// life and SetBlockSize needs no null check.
CTDMAudio::CTDMAudio() : impl_(new CTDMAudioImpl) {}
CTDMAudio::~CTDMAudio() { delete impl_; }
int CTDMAudio::LoadPcmFile(const char*, unsigned char) { return 0; }
int CTDMAudio::LoadPcmResource(const ResourceModule*, unsigned int, unsigned char, const char*) { return 0; }
int CTDMAudio::LoadWaveFile(const char*) { return 0; }
int CTDMAudio::LoadWaveResource(const ResourceModule*, unsigned int, const char*) { return 0; }
unsigned long CTDMAudio::GetLength() { return 0; }
unsigned long CTDMAudio::GetCurPos() { return 0; }
int CTDMAudio::SeekTo(unsigned long) { return 1; }
int CTDMAudio::Play() { return 0; }
int CTDMAudio::Pause() { return 1; }
int CTDMAudio::Stop() { return 1; }
int CTDMAudio::Close() { return 1; }
int CTDMAudio::IsPlayFinished() { return 1; }
int CTDMAudio::SaveToPcmFile(const char*, unsigned char) { return 0; }
int CTDMAudio::SaveToWaveFile(const char*) { return 0; }
int CTDMAudio::RecStart() { return 0; }
int CTDMAudio::RecStop() { return 0; }
unsigned long CTDMAudio::GetRecLength() { return 0; }
int CTDMAudio::EchoStart() { return 1; }
int CTDMAudio::EchoStop() { return 1; }
int CTDMAudio::PutPcmData(const unsigned char*, unsigned int, unsigned char) { return 1; }

namespace lc::audio {
void SetBlockSize(CTDMAudio& audio, uint32_t blockSize) { CTDMAudioAccess::impl(audio).blockSize = blockSize; }
// Writes nothing to the destination, so the block keeps the bytes the caller had there.
int OnPlayRefill(CTDMAudio&, uint8_t*, uint32_t) { return 1; }
int OnRecordedBlock(CTDMAudio&, const uint8_t*, uint32_t) { return 0; }
} // namespace lc::audio
