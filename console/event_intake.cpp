// SPDX-License-Identifier: Apache-2.0
// The engine callback: what the console does with each event code.
#include <cstdio>
#include <cstring>

#include "ivr_console.h"

namespace ivr {

namespace {

const char* LineStateText(uint8_t state) {
    switch (state) {
    case LC_LINE_UNREADY:
        return "UnReady";
    case LC_LINE_IDLE:
        return "Hangup";
    case LC_LINE_OFFHOOK:
        return "Offhook";
    case LC_LINE_RINGING:
        return "Ringing";
    default:
        return "UnKnow";
    }
}

// A NUL-terminated text of at most `size` bytes.
std::string_view Field(const char* text, std::size_t size) {
    return {text, strnlen(text, size)};
}

} // namespace

uint32_t IvrConsole::Callback(uint32_t eventWord, uintptr_t value, uintptr_t userData) {
    auto* console = reinterpret_cast<IvrConsole*>(userData);
    return console ? console->OnEngineEvent(LC_EventCode(eventWord), LC_EventChannel(eventWord), value) : 0;
}

// Runs on the engine's threads (the tick for events 4, 5, 10-13): no
// allocation, no I/O, no lock held by another thread across I/O. Texts go to
// their fixed slots, activity lines and channel events to bounded queues.
// Events 1 and 2 come only from inside the open, on the thread that opens.
uint32_t IvrConsole::OnEngineEvent(uint16_t code, uint16_t channel, uintptr_t value) {
    if (channel >= kChannels)
        return 0;
    const int c = channel;
    ChannelTexts& texts = calls_.Texts();
    texts.SetEventTime(c, clock_.Stamp());
    char line[ChannelTexts::kActivityTextMax + 1];
    switch (code) {
    case EVT_PORT_LIST: {
        // Two bytes per port; the list ends at a zero type byte.
        const auto* pairs = reinterpret_cast<const uint8_t*>(value);
        std::vector<std::string> types;
        for (int i = 0; pairs && i < kChannels && pairs[2 * i] != 0; ++i)
            types.push_back(pairs[2 * i] == 'S' ? "FXS" : pairs[2 * i] == 'O' ? "FXO" : "NULL");
        texts.SetRows(types);
        break;
    }
    case EVT_CHANNEL_AUDIO:
        calls_.SetAudio(c, engine_.AudioOf(channel, value));
        break;
    case EVT_LINE_STATE: {
        const auto state = static_cast<uint8_t>(value & 0xFF);
        const char* text = LineStateText(state);
        texts.SetLineStatus(c, text, state == LC_LINE_IDLE);
        std::snprintf(line, sizeof line, "line %s", text);
        texts.Activity(c, line);
        if (state == LC_LINE_IDLE)
            calls_.PushEvent({EventKind::LineHangup, c, 0});
        else if (state == LC_LINE_RINGING)
            calls_.PushEvent({EventKind::LineRinging, c, 0});
        else if (state == LC_LINE_OFFHOOK)
            calls_.PushEvent({EventKind::StartService, c, 0});
        break;
    }
    case EVT_TONE:
        if ((value & 0xFF) == LC_TONE_BUSY) {
            texts.Activity(c, "busy tone");
            calls_.PushEvent({EventKind::LineReleased, c, 0});
        }
        break;
    case EVT_CALLER_ID: {
        const auto* record = reinterpret_cast<const CallerIdRecord*>(value);
        if (!record)
            break;
        const std::string_view number = Field(record->number, sizeof record->number);
        const std::string_view name = Field(record->name, sizeof record->name);
        const std::string_view when = Field(record->time, sizeof record->time);
        char callId[160];
        std::snprintf(callId, sizeof callId, "%.*s/%.*s|%.*s", static_cast<int>(number.size()), number.data(),
                      static_cast<int>(name.size()), name.data(), static_cast<int>(when.size()), when.data());
        texts.SetCallerId(c, callId, number, name);
        std::snprintf(line, sizeof line, "caller-id %s", callId);
        texts.Activity(c, line);
        calls_.SetLastResult(engine_.Control(CMD_FXO_OFFHOOK, channel, nullptr, 0));
        break;
    }
    case EVT_FXS_ONHOOK:
        calls_.OnFxsOnhook(c);
        break;
    case EVT_FXS_OFFHOOK:
        calls_.OnFxsOffhook(c);
        break;
    case EVT_DTMF:
        calls_.PushEvent({EventKind::KeyPressed, c, static_cast<int32_t>(value & 0xFF)});
        break;
    case EVT_RECORD_BLOCK:
        calls_.OnRecordBlock(c, reinterpret_cast<const uint8_t*>(value));
        break;
    case EVT_PLAY_REQUEST:
        return static_cast<uint32_t>(calls_.OnPlayRequest(c));
    case EVT_CARD_LOST:
        OnCardLost(c, value);
        break;
    case EVT_CARD_BACK:
        OnCardBack(c, value);
        break;
    default: // 0 card status, 8 dial done, 9 flash, 11 key sent: nothing
        break;
    }
    return 0;
}

// Both on the signal thread, inside the engine callback: no allocation.
void IvrConsole::OnCardLost(int c, uintptr_t card) {
    ChannelTexts& texts = calls_.Texts();
    texts.SetLineStatus(c, LineStateText(LC_LINE_UNREADY), true);
    int64_t up = 0;
    if (card < lostSince_.size() && lostSince_[card].compare_exchange_strong(up, std::time(nullptr))) {
        cardLosses_.fetch_add(1);
        char line[64];
        std::snprintf(line, sizeof line, "card %u lost: its lines are UnReady",
                      static_cast<unsigned>(card + 1));
        texts.Activity(c, line);
    }
    // The call ends as if the line hung up (a recording is finished); a set's
    // bridge ends as if it was hung up.
    calls_.PushEvent({texts.IsFxs(c) ? EventKind::SetOnhook : EventKind::LineHangup, c, 0});
}

void IvrConsole::OnCardBack(int c, uintptr_t card) {
    if (card < lostSince_.size() && lostSince_[card].exchange(0) != 0) {
        char line[32];
        std::snprintf(line, sizeof line, "card %u back", static_cast<unsigned>(card + 1));
        calls_.Texts().Activity(c, line);
    }
}

} // namespace ivr
