// SPDX-License-Identifier: Apache-2.0
#include "answer_list.h"

#include <algorithm>

#include "config_keys.h"
#include "setting_write.h"
#include "typed_text.h"

namespace ivr {

AnswerList::AnswerList(const ConfigFile& config, MessageSink& messages, std::vector<Topic>& topics,
                       std::vector<std::string>& userIds, std::function<bool(const std::string&)> fileExists)
    : config_(config), messages_(messages), topics_(topics), userIds_(userIds),
      fileExists_(std::move(fileExists)) {}

void AnswerList::Show(AnswerMode mode) {
    mode_ = mode;
    press_ = Press::None;
    addCaption_ = "Add";
    modifyCaption_ = "Modify";
    addEnabled_ = deleteEnabled_ = modifyEnabled_ = true;
    EnableFields(false);
    ClearFields();
    selected_ = -1;
}

int AnswerList::RowCount() const {
    return static_cast<int>(mode_ == AnswerMode::Topics ? topics_.size() : userIds_.size());
}

std::vector<std::vector<std::string>> AnswerList::Rows() const {
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < RowCount(); ++i) {
        const std::string no = std::to_string(i + 1);
        if (mode_ == AnswerMode::Topics)
            rows.push_back({no, topics_[i].question, topics_[i].answer});
        else
            rows.push_back({no, userIds_[i]});
    }
    return rows;
}

void AnswerList::ClickRow(int row) {
    if (row < 0 || row >= RowCount())
        return;
    selected_ = row;
    if (mode_ == AnswerMode::Topics) {
        path_ = topics_[row].question;
        answer_ = topics_[row].answer;
    } else {
        path_ = userIds_[row];
    }
}

void AnswerList::EnableFields(bool on) {
    pathEnabled_ = on;
    topicFieldsEnabled_ = on && mode_ == AnswerMode::Topics;
}

void AnswerList::ClearFields() {
    path_.clear();
    answer_.clear();
}

bool AnswerList::FieldsAcceptable() {
    const bool empty = path_.empty() || (mode_ == AnswerMode::Topics && answer_.empty());
    if (empty) {
        messages_.Show("Please fills in the information completes!", MessageIcon::Plain, MessageButtons::Ok);
        return false;
    }
    std::string refusal = mode_ == AnswerMode::Topics ? AnswerRefusal(answer_) : UserIdRefusal(path_);
    if (refusal.empty() && mode_ == AnswerMode::Topics) {
        refusal = WavePathRefusal(path_);
        if (refusal.empty() && !fileExists_(path_))
            refusal = MissingWaveText(path_);
    }
    if (!refusal.empty()) {
        messages_.Show(refusal, MessageIcon::Warning, MessageButtons::Ok);
        return false;
    }
    return true;
}

void AnswerList::PressAdd() {
    if (!addEnabled_)
        return;
    if (press_ != Press::Add) {
        press_ = Press::Add;
        addCaption_ = "OK";
        ClearFields();
        EnableFields(true);
        deleteEnabled_ = modifyEnabled_ = false;
        return;
    }
    if (!FieldsAcceptable())
        return;
    if (mode_ == AnswerMode::Topics) {
        const std::string key = config_key::TopicKey(topics_.size() + 1);
        if (!WriteSetting(config_, messages_, key, answer_ + path_))
            return;
        topics_.push_back(Topic{path_, answer_});
    } else {
        userIds_.push_back(path_);
    }
    EndAdd();
}

void AnswerList::EndAdd() {
    press_ = Press::None;
    selected_ = -1; // the list is refilled
    ClearFields();
    addCaption_ = "Add";
    EnableFields(false);
    addEnabled_ = deleteEnabled_ = modifyEnabled_ = true;
}

void AnswerList::PressDelete() {
    if (!deleteEnabled_)
        return;
    if (selected_ < 0 || selected_ >= RowCount()) {
        messages_.Show("Please choose the item that you want to delete!", MessageIcon::Information,
                       MessageButtons::Ok);
        return;
    }
    if (mode_ == AnswerMode::Topics) {
        const std::string path = topics_[selected_].question;
        const auto it =
            std::find_if(topics_.begin(), topics_.end(), [&](const Topic& t) { return t.question == path; });
        topics_.erase(it);
    } else {
        userIds_.erase(std::find(userIds_.begin(), userIds_.end(), userIds_[selected_]));
    }
    selected_ = -1;
    ClearFields();
}

void AnswerList::PressModify() {
    if (!modifyEnabled_)
        return;
    if (press_ != Press::Modify) {
        if (selected_ < 0 || selected_ >= RowCount()) {
            messages_.Show("Please choose the item that you want to modify!", MessageIcon::Information,
                           MessageButtons::Ok);
            return;
        }
        press_ = Press::Modify;
        modifying_ = selected_;
        modifyCaption_ = "OK";
        addEnabled_ = deleteEnabled_ = false;
        EnableFields(true);
        return;
    }
    if (!FieldsAcceptable())
        return;
    if (mode_ == AnswerMode::Topics)
        topics_[modifying_] = Topic{path_, answer_};
    else
        userIds_[modifying_] = path_;
    EndModify();
}

void AnswerList::EndModify() {
    press_ = Press::None;
    selected_ = -1; // the list is refilled
    ClearFields();
    modifyCaption_ = "Modify";
    addEnabled_ = deleteEnabled_ = true;
    EnableFields(false);
    // As a user-ID list, Modify stays disabled until the panel is shown again.
    modifyEnabled_ = mode_ == AnswerMode::Topics;
}

} // namespace ivr
