// SPDX-License-Identifier: Apache-2.0
// A prompt waiting in, or started from, a channel's prompt queue.
#pragma once

#include <cstdint>
#include <string>

namespace ivr {

struct PromptFlags {
    bool lockKeys;      // while it plays only '*' is accepted
    bool waitForKey;    // after its end wait 80 ticks (4 s) before the follow-up
    bool interruptible; // another prompt may start before it ends
    bool repeat;        // queued again after its end (and the wait)
};

// The flags of menu nodes, the error prompt and the voice-mail prompts; also
// the default of a request.
inline constexpr PromptFlags kNodePrompt{false, true, true, true};
inline constexpr PromptFlags kQuizIntro{true, true, false, false};
inline constexpr PromptFlags kQuizResult{false, true, false, false};
inline constexpr PromptFlags kRootCheckFailed{true, true, false, true};
inline constexpr PromptFlags kNodeCheckFailed{false, false, false, false};

struct PromptRequest {
    int channel = 0;
    std::string file; // wave path; empty plays nothing
    PromptFlags flags = kNodePrompt;
};

} // namespace ivr
