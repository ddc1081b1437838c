// SPDX-License-Identifier: Apache-2.0
#include "channel_dsp.h"

#include <algorithm>

#include "country_table.h"

namespace lc::engine {

namespace {

// The hang-up detector setting of every FXO channel, and its SOUTHKOREA flag.
constexpr int kHangupSetting = 5;

// The match is exact and case-sensitive; any other country gets no flag.
unsigned HangupFlags(std::string_view country) {
    return country == "SOUTHKOREA" ? dsp::HangupDetector::kFlagSouthKorea : 0;
}

} // namespace

ChannelDsp::ChannelDsp(const ChannelSlot& slot, std::string_view country, std::span<uint8_t> playBlock,
                       std::span<uint8_t> recordBlock, bool linear)
    : tones(country), hangup(kHangupSetting, HangupFlags(country)),
      blockSize(static_cast<uint32_t>(playBlock.size())), blockSamples(linear ? blockSize / 2 : blockSize),
      linearBlocks(linear), play(playBlock), record(recordBlock), txFrames(slot.fxo ? 5 : 4),
      fsk(UsesV23(country) ? dsp::FskModem::V23 : dsp::FskModem::Bell202) {
    // 0xFF is the zero level in mu-law, so a block played before it is filled is silent, and the
    // echo reference below starts silent too.
    std::fill(play.begin(), play.end(), uint8_t{0xFF});
    std::fill(record.begin(), record.end(), uint8_t{0});
    txHistory.fill(0xFF);
    cidDtmf.setWriteBack(false);
    rxDtmf.setWriteBack(true);
    txDtmf.setWriteBack(true);
}

ChannelDsp::~ChannelDsp() {
    // Deletes the decoder if one was published; the tick must have stopped using it by now.
    delete offHook_.load();
}

void ChannelDsp::createOffHookDecoder() {
    if (offHook_.load(std::memory_order_acquire))
        return;
    auto* decoder = new dsp::JclipReceiver();
    dsp::JclipReceiver* expected = nullptr;
    // Two threads can both get past the check above. The exchange lets one publish its decoder,
    // and the loser deletes its own, which no other thread has seen. The release half pairs with
    // the acquire load in offHookDecoder(), so the tick sees a fully built object.
    if (!offHook_.compare_exchange_strong(expected, decoder, std::memory_order_acq_rel))
        delete decoder;
}

} // namespace lc::engine
