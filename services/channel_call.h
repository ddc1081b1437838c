// SPDX-License-Identifier: Apache-2.0
// The call record of one channel.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "call_record.h"
#include "port_tree.h"
#include "prompt_request.h"

namespace ivr {

enum class CallState : int32_t { Menu = 0, VoiceMail = 2, Quiz = 3, SwitchOver = 4 };

// Bytes of one play/record block exchanged by events 12 and 13.
inline constexpr int kBlockBytes = 160;

// Bridge audio of one channel. Read and written inside the engine callback
// (events 12 and 13), so it takes no lock: the buffers exist for the life of
// the console (never allocated or freed in the callback) and every field is
// atomic. A block is written into the buffer the toggle does not name and then
// published by flipping the toggle (release), so a reader sees whole words of
// either the newest or the previous block.
struct BridgeAudio {
    static constexpr int kWords = kBlockBytes / 4;
    std::atomic<bool> bridged{false}; // set on both sides while bridged or ringing
    std::atomic<int> partner{0};      // channel at the other end
    std::atomic<int> toggle{0};       // buffer holding the newest block received here
    std::atomic<int> startDelay{0};   // play requests still to skip
    std::array<std::array<std::atomic<uint32_t>, kWords>, 2> buffers{};
};

// Everything but `bridge` is guarded by the channel's call lock in CallCenter.
struct ChannelCall {
    CallState state = CallState::Menu;
    std::string position; // keys typed since the root; empty at the root
    // The live trees when the call started: a hand-over during the call
    // serves the next call, not this one. Null while the line is idle.
    std::shared_ptr<const TreeSet> trees;
    bool keyLock = false;         // only '*' is accepted while set
    bool mayPlay = true;          // PromptPlayer drops play requests while clear
    bool errorFlag = false;       // the error prompt is the last thing heard
    bool checkFailed = false;     // caller check failed below the root
    bool rootCheckFailed = false; // caller check failed at the root
    int waitCounter = 0;          // 50 ms ticks since the current prompt ended
    bool endSeen = false;         // the current prompt's end has been reported
    PromptRequest current;        // prompt most recently started
    std::deque<PromptRequest> promptQueue;
    std::string quizAnswer;     // keys pressed for the current question
    uint32_t topicIndex = 0;    // quiz steps taken
    int32_t score = 0;          // right answers so far
    std::string recordedFile;   // voice-mail message most recently started
    bool recording = false;     // its recording runs
    std::string dialedDigits;   // switch-over digits
    bool logging = false;       // `log` holds a call that rang or was answered
    CallRecord log;             // what the call log keeps of the current call
    int64_t bridgeStartMs = 0;  // UTC ms the set answered, 0 when not talking
    int64_t lastActivityMs = 0; // UTC ms of the latest key, prompt start or end
    BridgeAudio bridge;
};

} // namespace ivr
