// SPDX-License-Identifier: Apache-2.0
// The "Switches_Over" service: dialling an extension, ringing its set and
// bridging the audio of the two channels.
#include "call_center.h"

#include <cstdio>
#include <cstring>

namespace ivr {

namespace {
constexpr uint8_t kToneStop = 0;
constexpr uint8_t kTonePartnerLeft = 2; // to a set whose caller has left
constexpr uint8_t kToneRinging = 3;     // to the caller while the set rings
constexpr uint8_t kToneBusy = 4;        // to the caller when the set is in use
constexpr int kStartDelayBytes = 6400;  // audio skipped on each side after set-up
constexpr uint32_t kWordFill = 0xFFFFFFFFu;

void FillBlock(BridgeAudio& b) {
    for (auto& buffer : b.buffers)
        for (auto& word : buffer)
            word.store(kWordFill, std::memory_order_relaxed);
}
} // namespace

void CallCenter::SwitchOverKey(int c, char k) {
    ChannelCall& call = calls_[c];
    // The prompt ends at the first key and does not come back: also when it
    // had already ended and waits to repeat, it would play over the ring tone
    // and the bridge.
    StopTimer(c);
    call.promptQueue.clear();
    if (!PlayFinished(c)) {
        ChannelAudio* audio = Audio(c);
        audio->Stop();
        audio->Close();
    }
    auto tone = [&](int channel, uint8_t t) { Command(CMD_PLAY_TONE, channel, &t, 1); };
    if (k != '*') {
        call.dialedDigits.push_back(k);
        int e = -1;
        for (int i = 0; i < kChannels && e < 0; ++i) {
            const ChannelView v = texts_.Get(i);
            if (v.portType == "FXS" && v.extension == call.dialedDigits)
                e = i;
        }
        if (e < 0 || calls_[e].bridge.bridged || e == c || call.bridge.bridged)
            return;
        if (LineStatus(e) != "Hangup") {
            tone(c, kToneBusy);
            texts_.Activity(c, "extension " + call.dialedDigits + " busy");
            return;
        }
        // The switch-over prompt must not come back and play over the call.
        StopTimer(c);
        call.promptQueue.clear();
        SetUpBridge(c, e);
        CallerIdRecord ring{};
        const std::string number = CallerNumber(c);
        const std::size_t n = std::min(number.size(), sizeof ring.number - 1);
        std::memcpy(ring.number, number.data(), n);
        std::memcpy(ring.name, number.data(), n);
        call.log.extension = call.dialedDigits;
        tone(c, kToneRinging);
        SetLastResult(Command(CMD_FXS_RING, e, &ring, sizeof ring));
        SetLineStatus(e, "Ringing");
        texts_.Activity(c, "ringing channel " + std::to_string(e + 1));
        return;
    }
    const bool bridged = call.bridge.bridged;
    const int p = call.bridge.partner;
    if (bridged && LineStatus(p) == "Ringing") {
        SetLastResult(Command(CMD_FXS_STOP_RING, p));
        SetLineStatus(p, "Hangup");
    } else {
        if (bridged && LineStatus(p) == "Offhook")
            tone(p, kTonePartnerLeft);
        call.dialedDigits.clear();
    }
    call.state = CallState::Menu;
    SetUserStatus(c, "Menu");
    HandBackStar(c);
    tone(c, kToneStop);
    if (bridged)
        EndBridge(c, p);
}

void CallCenter::SetUpBridge(int c, int e) {
    for (const auto& [self, other] : {std::pair{c, e}, std::pair{e, c}}) {
        BridgeAudio& b = calls_[self].bridge;
        b.startDelay.store(kStartDelayBytes / kBlockBytes);
        FillBlock(b);
        b.toggle.store(0);
        b.partner.store(other);
    }
    calls_[c].bridge.bridged.store(true);
    calls_[e].bridge.bridged.store(true);
}

void CallCenter::EndBridge(int c, int p) {
    LogBridgeEnd(c);
    LogBridgeEnd(p);
    calls_[c].bridge.bridged.store(false);
    calls_[p].bridge.bridged.store(false);
}

void CallCenter::OnHandset(int x, const char* state, EventKind kind) {
    if (x < 0 || x >= kChannels)
        return;
    texts_.SetHandset(x, state);
    char line[32];
    std::snprintf(line, sizeof line, "handset %s", state);
    texts_.Activity(x, line);
    QueueEvent(ChannelEvent{kind, x, 0});
}

void CallCenter::OnFxsOffhook(int x) {
    OnHandset(x, "Offhook", EventKind::SetOffhook);
}

void CallCenter::OnFxsOnhook(int x) {
    OnHandset(x, "Hangup", EventKind::SetOnhook);
}

void CallCenter::SetOffhook(int x) {
    if (calls_[x].bridge.bridged) {
        const int p = calls_[x].bridge.partner;
        uint8_t t = kToneStop;
        Command(CMD_PLAY_TONE, p, &t, 1);
        if (calls_[p].bridgeStartMs == 0)
            calls_[p].bridgeStartMs = clock_.UtcMillis();
    }
}

void CallCenter::SetMessageWaiting(bool waiting) {
    messageWaiting_ = waiting;
    for (int x = 0; x < texts_.Rows(); ++x)
        SendMessageWaiting(x, waiting);
}

void CallCenter::SendMessageWaiting(int x, bool waiting) {
    const ChannelView v = texts_.Get(x);
    if (v.portType != "FXS" || v.extension.empty())
        return;
    // The engine sends the indication to a set on-hook only: a lifted set
    // (the operator listening to the last new message) is owed it.
    indicationOwed_[x].store(v.handset == "Offhook");
    const uint8_t on = waiting ? 1 : 0;
    Command(CMD_FXS_MESSAGE_WAITING, x, &on, 1);
}

void CallCenter::SetOnhook(int x) {
    // A lifted set could not take the indication: it gets it now.
    if (messageWaiting_ || indicationOwed_[x].exchange(false))
        SendMessageWaiting(x, messageWaiting_);
    if (!calls_[x].bridge.bridged)
        return;
    const int p = calls_[x].bridge.partner;
    if (texts_.Get(p).portType == "FXO")
        DispatchKey(p, '*');
    EndBridge(x, p);
}

void CallCenter::OnRecordBlock(int x, const uint8_t* block) {
    if (x < 0 || x >= kChannels || !block)
        return;
    BridgeAudio& b = calls_[x].bridge;
    if (!b.bridged.load(std::memory_order_acquire))
        return;
    const int next = b.toggle.load(std::memory_order_relaxed) == 1 ? 0 : 1;
    for (int w = 0; w < BridgeAudio::kWords; ++w) {
        uint32_t word;
        std::memcpy(&word, block + 4 * w, 4);
        b.buffers[next][w].store(word, std::memory_order_relaxed);
    }
    b.toggle.store(next, std::memory_order_release);
}

int CallCenter::OnPlayRequest(int x) {
    if (x < 0 || x >= kChannels)
        return 0;
    BridgeAudio& b = calls_[x].bridge;
    if (!b.bridged.load(std::memory_order_acquire))
        return 0;
    if (const int delay = b.startDelay.load(); delay > 0) {
        b.startDelay.store(delay - 1);
        return 0;
    }
    const int p = b.partner.load();
    if (p < 0 || p >= kChannels)
        return 0;
    const BridgeAudio& from = calls_[p].bridge;
    const int t = from.toggle.load(std::memory_order_acquire);
    uint8_t block[kBlockBytes];
    for (int w = 0; w < BridgeAudio::kWords; ++w) {
        const uint32_t word = from.buffers[t][w].load(std::memory_order_relaxed);
        std::memcpy(block + 4 * w, &word, 4);
    }
    ChannelAudio* audio = Audio(x);
    return audio ? audio->PutPcmData(block, kBlockBytes, 1) : 0;
}

} // namespace ivr
