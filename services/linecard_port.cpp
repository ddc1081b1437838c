// SPDX-License-Identifier: Apache-2.0
#include "linecard_port.h"

#include <cerrno>

namespace ivr {

void LinecardAudio::Bind(CTDMAudio* audio) {
    std::unique_lock lock(mutex_);
    audio_ = audio;
}

CTDMAudio* LinecardAudio::Bound() const {
    std::shared_lock lock(mutex_);
    return audio_;
}

// The call's errno is kept across the unlock, so a failure's cause reaches the caller.
template <typename F> int LinecardAudio::With(int unbound, F call) {
    int result = unbound;
    int error = ENODEV;
    {
        std::shared_lock lock(mutex_);
        if (audio_) {
            result = call(*audio_);
            error = errno;
        }
    }
    errno = error;
    return result;
}

int LinecardAudio::LoadWaveFile(const std::string& path) {
    return With(0, [&](CTDMAudio& a) { return a.LoadWaveFile(path.c_str()); });
}
int LinecardAudio::Play() {
    return With(0, [](CTDMAudio& a) { return a.Play(); });
}
int LinecardAudio::Pause() {
    return With(0, [](CTDMAudio& a) { return a.Pause(); });
}
int LinecardAudio::Stop() {
    return With(0, [](CTDMAudio& a) { return a.Stop(); });
}
int LinecardAudio::Close() {
    return With(0, [](CTDMAudio& a) { return a.Close(); });
}
int LinecardAudio::IsPlayFinished() {
    return With(1, [](CTDMAudio& a) { return a.IsPlayFinished(); });
}
unsigned long LinecardAudio::GetCurPos() {
    std::shared_lock lock(mutex_);
    return audio_ ? audio_->GetCurPos() : 0;
}
int LinecardAudio::SeekTo(unsigned long pos) {
    return With(0, [pos](CTDMAudio& a) { return a.SeekTo(pos); });
}
int LinecardAudio::SaveToWaveFile(const std::string& path) {
    return With(0, [&](CTDMAudio& a) { return a.SaveToWaveFile(path.c_str()); });
}
int LinecardAudio::RecStart() {
    return With(0, [](CTDMAudio& a) { return a.RecStart(); });
}
int LinecardAudio::RecStop() {
    return With(0, [](CTDMAudio& a) { return a.RecStop(); });
}
int LinecardAudio::PutPcmData(const uint8_t* data, unsigned int len, uint8_t flag) {
    return With(0, [&](CTDMAudio& a) { return a.PutPcmData(data, len, flag); });
}

uint32_t LinecardEngine::Open(LC_EventCallback callback, uintptr_t userData, const OpenSettings& settings) {
    return LC_DeviceIoOpen(callback, userData, &settings);
}

uint32_t LinecardEngine::Close() {
    std::array<CTDMAudio*, 256> bound{};
    for (std::size_t i = 0; i < audio_.size(); ++i) {
        bound[i] = audio_[i].Bound();
        audio_[i].Bind(nullptr);
    }
    const uint32_t result = LC_DeviceIoClose();
    if (result != LC_OK)
        for (std::size_t i = 0; i < audio_.size(); ++i)
            audio_[i].Bind(bound[i]);
    return result;
}

uint32_t LinecardEngine::Control(uint8_t cmd, uint16_t channel, const void* in, uint32_t inLen) {
    return LC_DeviceIoControl(cmd, channel, in, inLen, nullptr, 0);
}

ChannelAudio* LinecardEngine::AudioOf(uint16_t channel, uintptr_t eventValue) {
    if (channel >= audio_.size())
        return nullptr;
    audio_[channel].Bind(reinterpret_cast<CTDMAudio*>(eventValue));
    return &audio_[channel];
}

} // namespace ivr
