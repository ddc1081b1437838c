// SPDX-License-Identifier: Apache-2.0
// The calls the services make on a channel's audio object, behind an
// interface so tests can use a fake. LinecardAudio (linecard_port.h) adapts
// the engine's CTDMAudio. Every method returns 1 for success, 0 for failure,
// and may be called from any thread. On failure SaveToWaveFile, RecStart and
// RecStop leave the cause in errno (RecStop: the recording's writes failed,
// or EBADF when there was no record file).
#pragma once

#include <cstdint>
#include <string>

namespace ivr {

class ChannelAudio {
  public:
    virtual ~ChannelAudio() = default;
    virtual int LoadWaveFile(const std::string& path) = 0;
    virtual int Play() = 0;
    // Keeps the play position; Play resumes there.
    virtual int Pause() = 0;
    virtual int Stop() = 0;
    virtual int Close() = 0;
    virtual int IsPlayFinished() = 0;
    // The play position in 8 kHz samples, and a move to one.
    virtual unsigned long GetCurPos() = 0;
    virtual int SeekTo(unsigned long pos) = 0;
    virtual int SaveToWaveFile(const std::string& path) = 0;
    virtual int RecStart() = 0;
    virtual int RecStop() = 0;
    // One block of mu-law bytes for the channel to play (engine callback thread).
    virtual int PutPcmData(const uint8_t* data, unsigned int len, uint8_t flag) = 0;
};

} // namespace ivr
