// SPDX-License-Identifier: Apache-2.0
// The answer list of the Options dialog: the quiz topics while the quiz panel
// is shown, else the user IDs, with its field(s) and its two-press Add and
// Modify buttons.
//
// Threads: the window thread. It edits the dialog's own lists (not owned);
// only an added topic is written at once (Config.ini "Topic_<n+1>"). A topic
// whose wave path has a line break or names no file is refused, and the
// operator told why.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "config_file.h"
#include "messages.h"
#include "topics.h"

namespace ivr {

enum class AnswerMode { UserIds, Topics };

class AnswerList {
  public:
    // `fileExists` tells whether a topic's wave file is there.
    AnswerList(const ConfigFile& config, MessageSink& messages, std::vector<Topic>& topics,
               std::vector<std::string>& userIds, std::function<bool(const std::string&)> fileExists);

    // A panel is shown: the list takes the mode, both buttons read "Add" and
    // "Modify" and are enabled, the fields are cleared and disabled.
    void Show(AnswerMode mode);
    AnswerMode Mode() const { return mode_; }
    // The rows as shown: "No" then "ID", or "No", "FilePath", "Answer".
    std::vector<std::vector<std::string>> Rows() const;
    int RowCount() const;
    // "User ID:" or "File Path:".
    std::string FieldLabel() const { return mode_ == AnswerMode::Topics ? "File Path:" : "User ID:"; }

    // The selected row (-1: none) and the fields it fills.
    void ClickRow(int row);
    int SelectedRow() const { return selected_; }
    void SetPath(const std::string& text) { path_ = text; }     // 1140: the ID or the topic's path
    void SetAnswer(const std::string& text) { answer_ = text; } // 1106
    void ChooseFile(const std::string& path) { path_ = path; }  // 1144 fills 1140
    const std::string& Path() const { return path_; }
    const std::string& Answer() const { return answer_; }

    void PressAdd();
    void PressDelete();
    void PressModify();

    // Button and field states.
    const std::string& AddCaption() const { return addCaption_; }
    const std::string& ModifyCaption() const { return modifyCaption_; }
    bool AddEnabled() const { return addEnabled_; }
    bool DeleteEnabled() const { return deleteEnabled_; }
    bool ModifyEnabled() const { return modifyEnabled_; }
    bool PathEnabled() const { return pathEnabled_; }
    // The chooser 1144 and the Answer field: shown for topics only.
    bool TopicFieldsShown() const { return mode_ == AnswerMode::Topics; }
    bool TopicFieldsEnabled() const { return topicFieldsEnabled_; }

  private:
    enum class Press { None, Add, Modify };
    void EnableFields(bool on);
    void ClearFields();
    // The typed fields may be stored; shows the refusal otherwise.
    bool FieldsAcceptable();
    void EndAdd();
    void EndModify();

    const ConfigFile& config_;
    MessageSink& messages_;
    std::vector<Topic>& topics_;
    std::vector<std::string>& userIds_;
    std::function<bool(const std::string&)> fileExists_;
    AnswerMode mode_ = AnswerMode::UserIds;
    Press press_ = Press::None;
    int selected_ = -1;
    int modifying_ = -1; // row chosen by the first press of Modify
    std::string path_;
    std::string answer_;
    std::string addCaption_ = "Add";
    std::string modifyCaption_ = "Modify";
    bool addEnabled_ = true;
    bool deleteEnabled_ = true;
    bool modifyEnabled_ = true;
    bool pathEnabled_ = false;
    bool topicFieldsEnabled_ = false;
};

} // namespace ivr
