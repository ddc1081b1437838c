// SPDX-License-Identifier: Apache-2.0
// Records every message box and answers with a preset button.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "messages.h"

namespace ivr::test {

class FakeMessages : public MessageSink {
  public:
    struct Shown {
        std::string text;
        MessageIcon icon;
        MessageButtons buttons = MessageButtons::Ok;
    };
    MessageAnswer Show(const std::string& text, MessageIcon icon, MessageButtons buttons) override {
        std::lock_guard lock(mutex_);
        shown_.push_back({text, icon, buttons});
        return answer_;
    }
    void Detail(const std::string& line) override {
        std::lock_guard lock(mutex_);
        details_.push_back(line);
    }
    void Answer(MessageAnswer a) { answer_ = a; }
    std::vector<std::string> Details() const {
        std::lock_guard lock(mutex_);
        return details_;
    }
    std::vector<Shown> All() const {
        std::lock_guard lock(mutex_);
        return shown_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Shown> shown_;
    std::vector<std::string> details_;
    MessageAnswer answer_ = MessageAnswer::Ok;
};

} // namespace ivr::test
