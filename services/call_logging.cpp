// SPDX-License-Identifier: Apache-2.0
// The call log's record of each call: opened at the first ring or the answer,
// filled in as the caller walks the menu and the services, handed to the
// record sink when the call ends.
#include "call_center.h"

#include <string_view>

namespace ivr {

namespace {
// The engine hangs up a line after 180 s without sound both ways; an idle line
// that long after the call's last activity was dropped for silence.
constexpr int64_t kSilenceHangupMs = 179000;
} // namespace

void CallCenter::LogRing(int c) {
    ChannelCall& call = calls_[c];
    if (call.logging)
        return;
    call.logging = true;
    call.log = CallRecord{};
    call.log.line = c + 1;
    call.log.ringUtcMs = clock_.UtcMillis();
}

void CallCenter::LogAnswer(int c) {
    ChannelCall& call = calls_[c];
    if (!call.logging) {
        call.logging = true;
        call.log = CallRecord{};
        call.log.line = c + 1;
    }
    if (call.log.answerUtcMs != 0)
        return;
    // The caller-ID texts stay from an earlier call when none came for this
    // one; the "CallID" column is cleared when the line goes idle.
    if (const ChannelView view = texts_.Get(c); !view.callId.empty()) {
        call.log.callerNumber = view.callerNumber;
        call.log.callerName = view.callerName;
    }
    call.log.answerUtcMs = clock_.UtcMillis();
    LogActivity(c);
}

void CallCenter::LogNode(int c, const std::string& key) {
    CallRecord& log = calls_[c].log;
    if (calls_[c].logging)
        log.menuPath += (log.menuPath.empty() ? "" : " ") + key;
}

void CallCenter::LogBridgeEnd(int c) {
    ChannelCall& call = calls_[c];
    if (call.bridgeStartMs == 0)
        return;
    call.log.bridgedMs += clock_.UtcMillis() - call.bridgeStartMs;
    call.bridgeStartMs = 0;
}

void CallCenter::LogEnd(int c, const char* ending) {
    ChannelCall& call = calls_[c];
    if (!call.logging)
        return;
    LogBridgeEnd(c);
    CallRecord& log = call.log;
    log.endUtcMs = clock_.UtcMillis();
    const bool lineIdle = std::string_view(ending) == kEndFarEnd;
    if (lineIdle && log.answerUtcMs == 0)
        ending = kEndNotAnswered;
    else if (lineIdle && log.endUtcMs - call.lastActivityMs >= kSilenceHangupMs)
        ending = kEndSilence;
    log.ending = ending;
    if (recordSink_)
        recordSink_->CallEnded(log);
    call.logging = false;
    call.log = CallRecord{};
}

void CallCenter::EndCalls() {
    for (int c = 0; c < kChannels; ++c) {
        std::lock_guard lock(callMutex_[c]);
        LogEnd(c, kEndConsoleClosed);
    }
}

} // namespace ivr
