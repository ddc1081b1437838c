// SPDX-License-Identifier: Apache-2.0
// The tick's per-channel signal processing state: detectors, the play and
// record buffers (held by the ChannelDspBlock, channel_dsp_block.h) and the
// transmit history. Tick only, except
// createOffHookDecoder (command 6, any thread) which publishes the mode 2
// decoder through an atomic pointer.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

#include "call_progress.h"
#include "channel.h"
#include "dtmf_detector.h"
#include "echo_canceller.h"
#include "fsk_callerid_receiver.h"
#include "hangup_detector.h"
#include "jclip_receiver.h"

namespace lc::engine {

// ChannelDsp::lastToneClass before the first EVT_TONE of a call.
inline constexpr uint8_t kNoToneClass = 0;

struct ChannelDsp {
    // play and record: blockSize bytes each, owned by the caller and kept
    // for the object's life; linearBlocks: block format 0.
    ChannelDsp(const ChannelSlot& slot, std::string_view country, std::span<uint8_t> play,
               std::span<uint8_t> record, bool linearBlocks);
    ~ChannelDsp();
    ChannelDsp(const ChannelDsp&) = delete;
    ChannelDsp& operator=(const ChannelDsp&) = delete;

    // Creates the mode 2 off-hook caller-ID decoder unless there is one.
    void createOffHookDecoder();
    dsp::JclipReceiver* offHookDecoder() const { return offHook_.load(std::memory_order_acquire); }

    // The state every frame of a call touches comes first, side by side, so
    // one channel's frame reads a few neighbouring cache lines; the caller-ID
    // receivers and the echo canceller, idle during most of a call, come last.
    dsp::DtmfDetector rxDtmf; // received audio (event 10)
    dsp::DtmfDetector txDtmf; // sent audio (event 11)
    dsp::CallProgressToneUnit tones;
    dsp::HangupDetector hangup;

    // Play and record buffers: blockSize bytes each. The play buffer holds
    // mu-law bytes, one block of blockSamples; the record buffer collects
    // blockSamples mu-law bytes and in linear format is then expanded in place
    // to 16-bit samples.
    uint32_t blockSize;
    uint32_t blockSamples;
    bool linearBlocks;
    std::span<uint8_t> play, record;
    uint32_t playPosition = 0, recordPosition = 0;

    // Last frames sent: 5 (FXO) or 4 (FXS) frames of mu-law, the echo reference.
    std::array<uint8_t, 5 * kFrameBytes> txHistory;
    unsigned txFrames;
    unsigned txIndex = 0;

    uint8_t lastToneClass = kNoToneClass;
    bool callerIdWindow = false; // FSK reception window (LC_CALLERID_FSK, Receiving) is open
    std::array<char, kCallerIdDigitsMax + 2> callerIdDigits{};
    unsigned callerIdDigitCount = 0;
    std::array<char, 64> offHookNumber{}; // LC_CALLERID_OFFHOOK_FSK result

    // The bytes of the state every frame touches: from the start of the
    // object up to the idle receivers.
    const void* hotBegin() const { return this; }
    const void* hotEnd() const { return &cidDtmf; }

    dsp::DtmfDetector cidDtmf; // on-hook caller-ID digits
    dsp::FskCallerIdReceiver fsk;
    dsp::EchoCanceller echo;

  private:
    std::atomic<dsp::JclipReceiver*> offHook_{nullptr}; // owned
};

} // namespace lc::engine
