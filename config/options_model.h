// SPDX-License-Identifier: Apache-2.0
// OptionsModel: the state and operations of the Options dialog, without Qt.
// The dialog's widgets show it and call its operations; tests drive it alike.
//
// It holds the staging trees (index 0 the template, n port n), the working
// copy of the shown port with its tree items (item i belongs to entry i; a
// pending new item comes after the entries), the current port, entry and key,
// the shown service, the adding flag, the node fields, the prompt fields, the
// Ports rows and the dialog's own topic and user-ID lists.
//
// Writes: prompt-file choices and an added topic go to Config.ini at once;
// Apply writes the service-tree file (at once, keeping the sections of ports
// this machine does not show), "Topic_Count"/"Topic_%d" and the user-ID file,
// and hands the lists to the console only when every write succeeded.
//
// Threads: the window thread. The collaborators are not owned and outlive it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "answer_list.h"
#include "config_file.h"
#include "messages.h"
#include "options_host.h"
#include "port_tree.h"
#include "program_profile.h"
#include "tree_items.h"

namespace ivr {

// Indexes of the ServiceType box; -1 is no selection.
enum ServiceIndex : int { kNoService = -1, kNormal = 0, kVoiceMail = 1, kQuiz = 2, kSwitchOver = 3 };

// The node's fields.
struct NodeFields {
    int serviceType = kNoService;
    std::string filePath;        // 1046
    bool filePathEnabled = true; // the edit and its "..." (1047)
    std::string upperLevel;      // 1048, never typed
    int pos = 0;                 // 1051: 1 to 9, 0 for no selection
    bool posEnabled = false;
    bool authenticate = false; // 1086
};

// The prompt fields, and which rows of the service panel are shown.
struct PromptFields {
    std::string errorPrompt; // 1049 "Error_Prompt"
    std::string authFile;    // 1149 "Authentica_File"
    std::string authFail;    // 1136 "Authenticate_Fail_Sound"
    std::string startPrompt; // 1135
    std::string endPrompt;   // 1133
    bool startRowShown = false;
    bool endRowShown = false;
    bool resultSoundShown = false; // "SetResultSound"
};

struct PortRow {
    std::string no; // empty for the template row
    std::string type;
    std::string note;
};

// The prompt-file buttons.
enum class PromptButton { ErrorPrompt, AuthenticateFile, AuthenticateFail, StartPrompt, EndPrompt };

struct TreeMenuState {
    bool add = false;
    bool remove = false; // "Delete"
    bool cancel = false;
};

class OptionsModel {
  public:
    struct Deps {
        OptionsHost& host;
        const ConfigFile& config;
        const ProgramProfile& profile;
        MessageSink& messages;
        // Whether a wave file exists (the tree marks menu nodes whose file is missing).
        std::function<bool(const std::string&)> fileExists;
    };
    explicit OptionsModel(const Deps& deps);
    OptionsModel(const OptionsModel&) = delete;
    OptionsModel& operator=(const OptionsModel&) = delete;

    // Opening: the rows, the fields, the lists and the staging trees; shows
    // the template's tree and selects row 0.
    void Open();

    // --- Ports list.
    const std::vector<PortRow>& Rows() const { return rows_; }
    bool PortsEnabled() const { return !host_.ConfigFailed(); }
    int CurrentPort() const { return currentPort_; }
    // Click: the row becomes the current port and its tree is shown (an FXS
    // or absent port shows an empty tree and the Normal panel).
    void ClickPort(int row);
    // Double-click: like a click; true for an FXS row, whose Tel dialog the
    // widget then runs (TelDialogClosed after it).
    bool DoubleClickPort(int row);
    void TelDialogClosed();
    // The "Leading:" box: "Template", then "FXO%d" of each FXO port.
    const std::vector<std::string>& LeadingSources() const { return leading_; }

    // --- Tree.
    // The items shown: the working copy's, then the pending new item.
    const std::vector<TreeItem>& Items() const { return items_; }
    // Changes whenever the items change, so a view rebuilds only then.
    int TreeRevision() const { return treeRevision_; }
    int SelectedItem() const { return selected_; }
    bool IsPendingItem(int item) const { return adding_ && item == PendingItem(); }
    // Click or right-click on an item: it is selected and shown (ShowEntry).
    void SelectItem(int item);
    TreeMenuState MenuState() const;
    void MenuAdd();
    void MenuCancel();
    void MenuDelete();
    const PortTree& Working() const { return working_; }
    const PortTree& Staging(int index) const { return staging_[index]; }
    const std::string& CurrentKey() const { return currentKey_; }
    bool Adding() const { return adding_; }

    // --- Node fields.
    const NodeFields& Node() const { return node_; }
    void SetFilePath(const std::string& text) { node_.filePath = text; }
    void ChangeServiceType(int index);
    void ChangePos(int pos);
    void SetAuthenticate(bool on);
    // The node's "..." chose `path`.
    void ChooseNodeFile(const std::string& path);
    // The service whose panel is up (ServiceIndex).
    int ShownService() const { return shownService_; }

    // --- Prompt fields.
    const PromptFields& Prompts() const { return prompts_; }
    void ChoosePromptFile(PromptButton button, const std::string& path);

    AnswerList& Answers() { return answers_; }
    const std::vector<Topic>& TopicList() const { return topics_; }
    const std::vector<std::string>& UserIdList() const { return userIds_; }

    // --- Buttons.
    // The Leading button with the "Leading:" box's selection (-1: none).
    void Lead(int sourceIndex);
    // False (and the operator told which file) when a write failed: then
    // nothing was handed to the console.
    bool Apply();
    // Apply and close: true when the dialog may close.
    bool Ok() { return Apply(); }
    // Cancel and Esc: true when the operator confirms.
    bool Cancel();

  private:
    int PendingItem() const { return static_cast<int>(working_.size()); }
    std::string PortTypeText(int row) const;
    void ShowPortTree(int port);
    void RebuildItems();
    void ShowEntry();
    void ShowPanel(int service);
    void ReadStartEndPrompts();
    // CommitEntry; `checked` runs the file check and the duplicate check.
    void CommitEntry(bool checked);
    std::string FieldKey() const;
    void StoreWorking();
    bool SaveTrees();
    bool SaveTopics();
    bool SaveUserIds();

    OptionsHost& host_;
    const ConfigFile& config_;
    const ProgramProfile& profile_;
    MessageSink& messages_;
    std::function<bool(const std::string&)> fileExists_;

    TreeSet staging_;
    PortTree working_;
    std::vector<TreeItem> items_;
    int treeRevision_ = 0;
    std::vector<PortRow> rows_;
    std::vector<std::string> leading_;
    int currentPort_ = 0;
    int currentEntry_ = -1;
    std::string currentKey_;
    int shownService_ = kNormal;
    int selected_ = -1;
    int pendingParent_ = -1; // item under which the pending new item hangs
    bool adding_ = false;
    bool refresh_ = true;
    NodeFields node_;
    PromptFields prompts_;
    std::vector<Topic> topics_;
    std::vector<std::string> userIds_;
    AnswerList answers_;
};

} // namespace ivr
