// SPDX-License-Identifier: Apache-2.0
// What the call log keeps of one call, and the interface that receives each
// finished call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ivr {

// How a call ended.
inline constexpr const char* kEndBusyTone = "caller hung up";  // busy tone after the caller left
inline constexpr const char* kEndSilence = "silence";          // line dropped after 180 s without activity
inline constexpr const char* kEndFarEnd = "far end";           // the line went idle
inline constexpr const char* kEndNotAnswered = "not answered"; // rang and stopped before the answer
inline constexpr const char* kEndConsoleClosed = "console closed";
inline constexpr const char* kEndOperator = "hung up by the administrator";
inline constexpr const char* kEndConsoleStopped =
    "console stopped"; // the console ended mid-call (a crash): found on start

struct CallRecord {
    int line = 0;             // 1-based channel
    std::string callerNumber; // as received on the line, any bytes
    std::string callerName;   // as received on the line, any bytes
    int64_t ringUtcMs = 0;    // ms since 1970 UTC; 0 when not seen
    int64_t answerUtcMs = 0;  // 0 when never answered
    int64_t endUtcMs = 0;
    std::string menuPath;                    // node keys in order, blank-separated: "0 1 12"
    std::vector<std::string> services;       // service names in the order entered
    std::vector<std::string> voiceMailFiles; // messages written, in order
    std::string quizScore;                   // the score line's figures, "right/total"
    std::string extension;                   // extension rung, empty for none
    int64_t bridgedMs = 0;                   // time the caller talked to the extension
    std::string ending;                      // one of the kEnd texts
    // The call log's name of this row, unique among the rows of every server:
    // given when the call is queued, so a write tried again after its reply
    // was lost is known for the row already there (call_log_writer.h).
    std::string logKey;

    int64_t DurationMs() const {
        const int64_t from = answerUtcMs ? answerUtcMs : ringUtcMs;
        return from && endUtcMs > from ? endUtcMs - from : 0;
    }
};

// Receives each finished call. Called on EventWorker with the call lock held:
// it must not block and must not call back into the call center.
class CallRecordSink {
  public:
    virtual ~CallRecordSink() = default;
    virtual void CallEnded(const CallRecord& record) = 0;
};

} // namespace ivr
