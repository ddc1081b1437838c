// SPDX-License-Identifier: Apache-2.0
// The "English_Training" service: questions after the introduction, one key
// per answer period, a result sound and one line in "score.txt".
#include "call_center.h"

#include <cstdio>

#include "caller_text.h"
#include "config_keys.h"

namespace ivr {

namespace {
constexpr double kGoodShare = 80.0;   // percent of right answers
constexpr double kNormalShare = 60.0; // percent of right answers
} // namespace

void CallCenter::QuizKey(int c, char k) {
    if (k == '*')
        LeaveQuiz(c);
    else
        calls_[c].quizAnswer.push_back(k);
}

void CallCenter::LeaveQuiz(int c) {
    ChannelCall& call = calls_[c];
    call.state = CallState::Menu;
    call.keyLock = false;
    call.quizAnswer.clear();
    call.topicIndex = 0;
    call.score = 0;
    SetUserStatus(c, "Menu");
    HandBackStar(c);
}

void CallCenter::QuizStep(int c) {
    ChannelCall& call = calls_[c];
    const auto topics = Topics();
    const auto total = static_cast<uint32_t>(topics->size());
    const uint32_t i = call.topicIndex;
    if (total == 0 || i > total) {
        LeaveQuiz(c);
        return;
    }
    if (i > 0) {
        const std::string& right = (*topics)[i - 1].answer;
        if (!call.quizAnswer.empty() && !right.empty() && call.quizAnswer.back() == right[0])
            ++call.score;
    }
    // Every question starts with an empty answer: an unanswered question is
    // never judged by a key given for an earlier one.
    call.quizAnswer.clear();
    PromptFlags flags = call.current.flags;
    if (i < total) {
        flags.lockKeys = true;
        QueuePrompt(c, (*topics)[i].question, flags);
    } else {
        const double share = static_cast<double>(call.score) / static_cast<double>(total) * 100.0;
        const char* key = share >= kGoodShare     ? config_key::kResultGood
                          : share >= kNormalShare ? config_key::kResultNormal
                                                  : config_key::kResultFailure;
        flags.lockKeys = false;
        QueuePrompt(c, config_.Read(key), flags);
        const ChannelView view = texts_.Get(c);
        const std::string line = VisibleText(WithoutControls(view.callerNumber)) + "  " +
                                 VisibleText(WithoutControls(view.eventTime)) +
                                 "   Does answers the total:" + std::to_string(total) +
                                 "   Replies the correct topic:" + std::to_string(call.score) + "\n";
        if (std::FILE* f = std::fopen((config_.ProgramFolder() + "score.txt").c_str(), "a")) {
            std::fputs(line.c_str(), f);
            std::fclose(f);
        }
        call.log.quizScore = std::to_string(call.score) + "/" + std::to_string(total);
        texts_.Activity(c, "quiz score " + std::to_string(call.score) + "/" + std::to_string(total));
    }
    ++call.topicIndex;
}

} // namespace ivr
