// SPDX-License-Identifier: Apache-2.0
#include "options_model.h"

#include <algorithm>

#include "config_keys.h"
#include "service_names.h"
#include "setting_write.h"
#include "tree_file.h"
#include "tree_file_writer.h"
#include "tree_sections.h"
#include "typed_text.h"
#include "user_ids.h"

namespace ivr {

namespace {

// Keeps the Options dialog's edits in staging trees until Apply writes them out and hands them to
// the console; Lead alone changes a live tree before that. Open fills the staging trees, showing a
// port copies its tree into working_, and ShowEntry spreads the selected entry over the node
// fields. A field change runs the other way: CommitEntry builds an entry from the fields, changes
// working_, stores it in staging and shows the port again. That order matters, because showing a
// port overwrites working_ from staging.
constexpr std::string_view kServices[] = {kServiceNormal, kServiceVoiceMail, kServiceQuiz,
                                          kServiceSwitchOver};
constexpr const char* kNewItemLabel = "Please input the information of the item";

// The result indexes kServices, so that table must keep the order of ServiceIndex. Text that is no
// service name, an empty one included, counts as Normal. A trailing guard marker has to be
// stripped first, or a guarded service name would not match.
int ServiceOfValue(const std::string& v) {
    for (int i = kVoiceMail; i <= kSwitchOver; ++i)
        if (v == kServices[i])
            return i;
    return kNormal;
}

// Gives the position box its value: key "12" yields 2, while the root "0" and an empty key yield
// 0, no selection.
int LastDigit(const std::string& key) {
    return !key.empty() && key.back() >= '1' && key.back() <= '9' ? key.back() - '0' : 0;
}

} // namespace

// Members are initialised in the order they are declared, so answers_ must stay after topics_ and
// userIds_, which are passed to it.
OptionsModel::OptionsModel(const Deps& deps)
    : host_(deps.host), config_(deps.config), profile_(deps.profile), messages_(deps.messages),
      fileExists_(deps.fileExists), answers_(deps.config, deps.messages, topics_, userIds_, deps.fileExists) {
}

// Row 0 is answered without touching rows_, so it works even before Open has filled them; other
// rows must be in range.
std::string OptionsModel::PortTypeText(int row) const {
    return row == 0 ? "Template" : rows_[row].type;
}

void OptionsModel::Open() {
    // Slot 0 belongs to the template, which leaves kTrees - 1 slots for ports; further ports get
    // no row.
    const int ports = std::min(host_.PortCount(), kTrees - 1);
    rows_.assign(1, PortRow{"", "Template", ""});
    leading_.assign(1, "Template");
    for (int n = 1; n <= ports; ++n) {
        const std::string type = host_.PortType(n);
        // The note column holds the extension number for an FXS port; for an FXO port it is set
        // below and later decides how Apply treats the port.
        rows_.push_back(PortRow{std::to_string(n), type, type == "FXS" ? profile_.Extension(n) : ""});
        if (type == "FXO")
            leading_.push_back("FXO" + std::to_string(n));
    }
    prompts_.errorPrompt = config_.Read(config_key::kErrorPrompt);
    prompts_.authFile = config_.Read(config_key::kUserIdFile);
    prompts_.authFail = config_.Read(config_key::kCheckFailedPrompt);
    prompts_.startPrompt = config_.Read(config_key::kVoiceMailPrompt);
    prompts_.endPrompt = config_.Read(config_key::kVoiceMailEnd);
    topics_ = host_.Topics();
    userIds_ = host_.UserIds();
    ShowPanel(kNormal);

    // Starting from empty trees keeps edits of an earlier opening out. If the template cannot be
    // loaded, the port sections are not read either and the trees stay empty.
    staging_ = TreeSet{};
    if (!host_.ConfigFailed() && LoadSection(config_, tree_section::kTemplate, staging_[0])) {
        NormaliseTree(staging_[0]);
        rows_[0].note = "Custom";
        for (int n = 1; n <= ports; ++n) {
            if (rows_[n].type != "FXO")
                continue;
            // A port without a section of its own shows a copy of the template. The note
            // "Template" records that it follows it, which Apply relies on.
            const bool own = LoadSection(config_, tree_section::PortSection(n), staging_[n]);
            rows_[n].note = own ? "Custom" : "Template";
            if (own)
                NormaliseTree(staging_[n]);
            else
                staging_[n] = staging_[0];
        }
    }
    // Must be set before ShowPortTree, which then also reloads the node fields and clears the
    // flag.
    refresh_ = true;
    currentPort_ = 0;
    ShowPortTree(0);
}

void OptionsModel::ClickPort(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return;
    // Without this reset, a later commit would look up the old port's key in the new port's tree
    // and could change an unrelated node with the same key.
    if (row != currentPort_) {
        // The node fields belonged to the other port's tree.
        node_ = NodeFields{};
        currentKey_.clear();
        currentEntry_ = -1;
    }
    currentPort_ = row;
    const std::string type = PortTypeText(row);
    if (type == "Template" || type == "FXO") {
        ShowPortTree(row);
        return;
    }
    // Only the working copy is emptied; the staging tree of this row is left alone.
    working_.clear();
    adding_ = false;
    selected_ = -1;
    RebuildItems();
    ShowPanel(kNormal);
}

bool OptionsModel::DoubleClickPort(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return false;
    if (PortTypeText(row) == "FXS") {
        ClickPort(row);
        return true;
    }
    // Forces the node fields to be reloaded from the tree even when the row is already current,
    // which a single click does not do.
    refresh_ = true;
    ClickPort(row);
    return false;
}

void OptionsModel::TelDialogClosed() {
    if (currentPort_ > 0 && rows_[currentPort_].type == "FXS")
        rows_[currentPort_].note = profile_.Extension(currentPort_);
    // Called whichever row is current, since the dialog has saved the number to the profile
    // already.
    host_.ExtensionsChanged();
}

void OptionsModel::ShowPortTree(int port) {
    // Anything in working_ that was not stored in staging is lost here, and so is a pending new
    // item. Callers that edit must call StoreWorking first.
    working_ = staging_[port];
    adding_ = false;
    const TreeItems shown = ivr::ShowPortTree(working_, fileExists_);
    if (shown.rootMissing)
        messages_.Show("Error !Cannot find the root table of contents", MessageIcon::Warning,
                       MessageButtons::Ok);
    RebuildItems();
    // The node last shown stays selected when it is still there.
    const std::size_t at = FindEntry(working_, currentKey_);
    // A key that is not found gives kNoEntry, which fails the range test and leaves nothing
    // selected.
    selected_ = at < items_.size() ? static_cast<int>(at) : -1;
    if (refresh_) {
        ShowEntry();
        refresh_ = false;
    }
}

void OptionsModel::RebuildItems() {
    // The pending item is appended last, so its index equals working_.size(), which is what
    // PendingItem returns. This holds only while there is one item for each entry.
    items_ = ivr::ShowPortTree(working_, fileExists_).items;
    if (adding_ && !items_.empty())
        items_.push_back(TreeItem{kNewItemLabel, pendingParent_, false, false});
    ++treeRevision_;
}

void OptionsModel::SelectItem(int item) {
    if (item < 0 || item >= static_cast<int>(items_.size()))
        return;
    selected_ = item;
    ShowEntry();
}

void OptionsModel::ShowEntry() {
    // A pending item has no entry behind it, so the fields start blank under the parent's key.
    // currentKey_ and currentEntry_ are not touched.
    if (IsPendingItem(selected_)) {
        node_.filePath.clear();
        node_.filePathEnabled = true;
        node_.upperLevel = working_[pendingParent_].key;
        node_.pos = 0;
        node_.posEnabled = true;
        node_.serviceType = kNormal;
        node_.authenticate = false;
        ShowPanel(kNormal);
        return;
    }
    if (selected_ < 0 || selected_ >= static_cast<int>(working_.size()))
        return;
    const TreeEntry& e = working_[selected_];
    currentEntry_ = selected_;
    currentKey_ = e.key;
    std::string v = e.value;
    // The marker is taken off before the value is compared with the service names, and the
    // checkbox carries it instead; CommitEntry puts it back.
    node_.authenticate = IsGuarded(v);
    if (node_.authenticate)
        v.pop_back();
    const int service = ServiceOfValue(v);
    node_.serviceType = service;
    node_.filePathEnabled = service == kNormal;
    // Has to come before the position fields are set, because ShowPanel enables the position for
    // every service and the root must end up with it disabled.
    ShowPanel(service);
    // Entry 0 is the root, as the tree is sorted by key. For other entries the key is split: "123"
    // gives upper level "12" and position 3, and "3" gives upper level "0" and position 3.
    if (selected_ > 0) {
        node_.upperLevel = e.key.size() == 1 ? "0" : e.key.substr(0, e.key.size() - 1);
        node_.pos = LastDigit(e.key);
        node_.posEnabled = true;
    } else {
        node_.upperLevel.clear();
        node_.pos = 0;
        node_.posEnabled = false;
    }
    node_.filePath = v;
}

// Sets which prompt rows and which answer list go with the service. The prompts are read again
// from Config.ini, because the start and end fields are shared by the services.
void OptionsModel::ShowPanel(int service) {
    shownService_ = service;
    prompts_.startRowShown = service != kNormal;
    prompts_.endRowShown = service == kVoiceMail;
    prompts_.resultSoundShown = service == kQuiz;
    if (service != kNormal)
        node_.posEnabled = true;
    ReadStartEndPrompts();
    answers_.Show(service == kQuiz ? AnswerMode::Topics : AnswerMode::UserIds);
}

void OptionsModel::ReadStartEndPrompts() {
    switch (shownService_) {
    case kVoiceMail:
        prompts_.startPrompt = config_.Read(config_key::kVoiceMailPrompt);
        prompts_.endPrompt = config_.Read(config_key::kVoiceMailEnd);
        break;
    case kQuiz:
        prompts_.startPrompt = config_.Read(config_key::kQuizPrompt);
        prompts_.endPrompt = config_.Read(config_key::kQuizResult);
        break;
    // There is no end prompt for this service; the field keeps its old text while its row is
    // hidden.
    case kSwitchOver:
        prompts_.startPrompt = config_.Read(config_key::kSwitchOverPrompt);
        break;
    default:
        break;
    }
}

TreeMenuState OptionsModel::MenuState() const {
    TreeMenuState state;
    const bool pending = IsPendingItem(selected_);
    const std::string shown =
        IsGuarded(node_.filePath) ? node_.filePath.substr(0, node_.filePath.size() - 1) : node_.filePath;
    // Only a Normal node may get children, since ModifyEntry drops the subtree of a node that
    // becomes a service. The test uses the path field as it stands, not the stored entry.
    state.add = selected_ >= 0 && !pending && ServiceOfValue(shown) == kNormal;
    // Also offered for the root, which DeleteEntry then refuses with a message, and for a pending
    // item, where deleting means cancelling.
    state.remove = selected_ >= 0;
    state.cancel = pending;
    return state;
}

void OptionsModel::MenuAdd() {
    if (!MenuState().add)
        return;
    pendingParent_ = selected_;
    // adding_ must be set before RebuildItems, which appends the pending row only then; selecting
    // and showing that row comes last.
    adding_ = true;
    node_.posEnabled = true;
    RebuildItems();
    selected_ = PendingItem();
    ShowEntry();
}

void OptionsModel::MenuCancel() {
    if (!adding_)
        return;
    // Tested while adding_ is still true, because IsPendingItem is false for every item once it is
    // cleared.
    if (IsPendingItem(selected_))
        selected_ = -1;
    adding_ = false;
    RebuildItems();
}

// Rebuilds the key from the fields: upper level "0" with position 3 gives "3", and "12" with 3
// gives "123". An empty upper level stands for the root, and an empty result means no position is
// chosen.
std::string OptionsModel::FieldKey() const {
    if (node_.upperLevel.empty())
        return "0";
    if (node_.pos == 0)
        return {};
    const std::string digit(1, static_cast<char>('0' + node_.pos));
    return node_.upperLevel == "0" ? digit : node_.upperLevel + digit;
}

void OptionsModel::MenuDelete() {
    if (IsPendingItem(selected_)) {
        MenuCancel();
        return;
    }
    // The key comes from the fields, not from selected_. With no position chosen it is empty and
    // nothing is deleted.
    const std::string key = FieldKey();
    if (key.empty() || !DeleteEntry(working_, key, messages_))
        return;
    StoreWorking();
    node_.filePath.clear();
    node_.upperLevel.clear();
    ShowPortTree(currentPort_);
}

void OptionsModel::StoreWorking() {
    staging_[currentPort_] = working_;
    // An edited port no longer follows the template: Apply saves its section.
    if (currentPort_ > 0 && rows_[currentPort_].type == "FXO")
        rows_[currentPort_].note = "Custom";
}

void OptionsModel::ChangeServiceType(int index) {
    // Also turns away kNoService (-1), which must not index kServices.
    if (index < kNormal || index > kSwitchOver)
        return;
    node_.serviceType = index;
    // A service node stores the service name where a Normal node stores its wave path, so
    // switching back to Normal clears the field.
    node_.filePath = index == kNormal ? std::string() : std::string(kServices[index]);
    node_.filePathEnabled = index == kNormal;
    ShowPanel(index);
    // ShowPanel has just enabled the position for a service; the root has none, so it is disabled
    // again.
    if (node_.upperLevel.empty())
        node_.posEnabled = false;
    CommitEntry(true);
}

void OptionsModel::ChangePos(int pos) {
    // Values outside 1 to 9 become 0. FieldKey then gives no key, and the commit of a node below
    // the root ends without a change.
    node_.pos = pos >= 1 && pos <= 9 ? pos : 0;
    CommitEntry(true);
}

void OptionsModel::SetAuthenticate(bool on) {
    node_.authenticate = on;
    CommitEntry(true);
}

void OptionsModel::ChooseNodeFile(const std::string& path) {
    node_.filePath = path;
    // Unchecked: the file test and the duplicate message are skipped, but AddEntry and ModifyEntry
    // still refuse a key that is taken.
    CommitEntry(false);
}

// Every early return happens before StoreWorking, so a refused edit leaves the staging tree as it
// was, though the fields keep most of what was entered.
void OptionsModel::CommitEntry(bool checked) {
    if (const std::string refusal = WavePathRefusal(node_.filePath); !refusal.empty()) {
        messages_.Show(refusal, MessageIcon::Warning, MessageButtons::Ok);
        return;
    }
    // A service name is not a file, so only Normal nodes are tested for existence.
    if (checked && ServiceOfValue(node_.filePath) == kNormal && !fileExists_(node_.filePath)) {
        // Nothing typed yet is not worth a word; a path naming no file is.
        if (!node_.filePath.empty())
            messages_.Show(MissingWaveText(node_.filePath), MessageIcon::Warning, MessageButtons::Ok);
        return;
    }
    // No service is selected after a change of port, and -1 must not index kServices.
    if (node_.serviceType == kNoService)
        return;
    const std::string type(kServices[node_.serviceType]);
    const std::string value = node_.filePath + (node_.authenticate ? std::string(1, kGuardMarker) : "");
    std::string newKey;
    if (node_.upperLevel.empty()) {
        // The empty key tells ModifyEntry to edit the root in place.
        if (!ModifyEntry(working_, 0, TreeEntry{type, "", value}))
            return;
        newKey = "0";
    } else {
        newKey = FieldKey();
        if (newKey.empty())
            return;
        // Keeping the node's own key is no duplicate. Moving "12" to position 3 while "13" exists
        // shows the message and puts the position back to 2.
        if (checked && newKey != currentKey_ && FindEntry(working_, newKey) != kNoEntry) {
            messages_.Show("The key is exist,Please choose again", MessageIcon::Plain, MessageButtons::Ok);
            node_.pos = LastDigit(currentKey_);
            return;
        }
        if (adding_) {
            if (!AddEntry(working_, TreeEntry{type, newKey, value}, messages_))
                return;
            // Cleared only after AddEntry succeeded, so after a refusal the pending item stays and
            // another position can be tried.
            adding_ = false;
        } else {
            const std::size_t at = FindEntry(working_, currentKey_);
            if (at == kNoEntry || !ModifyEntry(working_, at, TreeEntry{type, newKey, value}))
                return;
        }
    }
    // Set before the port is shown again, so that a renamed or new node is found by its new key
    // and stays selected.
    currentKey_ = newKey;
    StoreWorking();
    ShowPortTree(currentPort_);
}

void OptionsModel::ChoosePromptFile(PromptButton button, const std::string& path) {
    std::string key;
    switch (button) {
    case PromptButton::ErrorPrompt:
        prompts_.errorPrompt = path;
        key = config_key::kErrorPrompt;
        break;
    case PromptButton::AuthenticateFile:
        prompts_.authFile = path;
        key = config_key::kUserIdFile;
        break;
    case PromptButton::AuthenticateFail:
        prompts_.authFail = path;
        key = config_key::kCheckFailedPrompt;
        break;
    case PromptButton::StartPrompt:
        prompts_.startPrompt = path;
        // The start and end buttons serve several services, so the node's service picks the key.
        // Without a matching service the key stays empty and only the field changes.
        key = node_.serviceType == kVoiceMail    ? config_key::kVoiceMailPrompt
              : node_.serviceType == kQuiz       ? config_key::kQuizPrompt
              : node_.serviceType == kSwitchOver ? config_key::kSwitchOverPrompt
                                                 : "";
        break;
    case PromptButton::EndPrompt:
        prompts_.endPrompt = path;
        key = node_.serviceType == kVoiceMail ? config_key::kVoiceMailEnd
              : node_.serviceType == kQuiz    ? config_key::kQuizResult
                                              : "";
        break;
    }
    if (!key.empty())
        WriteSetting(config_, messages_, key, path);
}

void OptionsModel::Lead(int sourceIndex) {
    if (currentPort_ < 0) {
        messages_.Show("Select the FXO port that you want to lead in!", MessageIcon::Information,
                       MessageButtons::Ok);
        return;
    }
    if (PortTypeText(currentPort_) != "FXO") {
        messages_.Show("Please select the FXO port that you want to lead in!", MessageIcon::Information,
                       MessageButtons::Ok);
        return;
    }
    if (sourceIndex < 0 || sourceIndex >= static_cast<int>(leading_.size())) {
        messages_.Show("Please select the FXO port that you want to lead out!", MessageIcon::Information,
                       MessageButtons::Ok);
        return;
    }
    const int target = currentPort_;
    const std::string targetName = "FXO" + std::to_string(target);
    const std::string& source = leading_[sourceIndex];
    // The number is taken from the name because the list holds FXO ports only: if port 1 is FXS,
    // index 1 may be "FXO2", whose tree is staging_[2].
    const int from = sourceIndex == 0 ? 0 : LeadingNumber(source.substr(3));
    if (messages_.Show("Are you sure to lead the settings of " + source + " to " + targetName + "?",
                       MessageIcon::Question, MessageButtons::OkCancel) != MessageAnswer::Ok)
        return;
    staging_[target] = staging_[from];
    // The calls get the tree at once, but the file does not: the "Custom" note set below makes the
    // next Apply write the section.
    host_.ReplaceLiveTree(target, staging_[target]);
    ShowPortTree(target);
    rows_[target].note = "Custom";
    messages_.Show("Leading in successfully!", MessageIcon::Information, MessageButtons::Ok);
}

bool OptionsModel::SaveTrees() {
    const int rows = static_cast<int>(rows_.size());
    std::vector<TreeSection> sections{TreeSection{0, staging_[0]}};
    // Headers listed here lose their old section. A header listed without a matching entry in
    // sections is dropped from the file, which is how a port goes on following the template.
    std::vector<std::string> replaced{tree_section::kTemplate};
    for (int r = 1; r < rows; ++r) {
        if (rows_[r].type != "FXO")
            continue;
        // The FXO ports' sections were shown (unless the file could not be
        // read): written when customised, dropped when following the template.
        if (!host_.ConfigFailed() || rows_[r].note == "Custom")
            replaced.push_back(tree_section::PortSection(r));
        if (rows_[r].note == "Custom")
            sections.push_back(TreeSection{r, staging_[r]});
    }
    // Sections of ports this machine does not show (a file shared with a
    // machine with more cards) stay as they were.
    const auto keepOld = [&](const std::string& header) {
        return std::find(replaced.begin(), replaced.end(), header) == replaced.end();
    };
    const std::string path = config_.Read(config_key::kTreeFilePath);
    if (SaveTreeFile(path, sections, keepOld))
        return true;
    messages_.Show("Cannot save the service trees in " + path +
                       "! The file was left as it was and the calls keep the trees they had.",
                   MessageIcon::Warning, MessageButtons::Ok);
    return false;
}

bool OptionsModel::SaveTopics() {
    const int n = static_cast<int>(topics_.size());
    // The count goes first and the first failed write ends the loop. Answer 2 with prompt /q1.wav
    // is stored under "Topic_1" as 2/q1.wav. Keys above a reduced count are not cleared here.
    bool ok = WriteSetting(config_, messages_, config_key::kTopicCount, std::to_string(n));
    for (int i = 0; ok && i < n; ++i)
        ok = WriteSetting(config_, messages_, config_key::TopicKey(i + 1),
                          topics_[i].answer + topics_[i].question);
    return ok;
}

bool OptionsModel::SaveUserIds() {
    const std::string path = config_.Read(config_key::kUserIdFile);
    // With no file configured there is nothing to write; this counts as success, so it does not
    // hold up Apply.
    if (path.empty() || ivr::SaveUserIds(path, userIds_))
        return true;
    messages_.Show("Cannot save the user IDs in " + path + "!", MessageIcon::Warning, MessageButtons::Ok);
    return false;
}

bool OptionsModel::Apply() {
    // The three saves run separately rather than in one && chain, so each is tried and reports its
    // own failure. A failure in one does not undo what the others wrote.
    const bool trees = SaveTrees();
    const bool topics = SaveTopics();
    const bool ids = SaveUserIds();
    if (!trees || !topics || !ids)
        return false;
    // A port that follows the template gets the template as it is now.
    std::vector<PortTree> live;
    // staging_[r] of a following port is the copy made by Open, which goes stale when the template
    // is edited, hence staging_[0].
    for (std::size_t r = 0; r < rows_.size(); ++r)
        live.push_back(rows_[r].type == "FXO" && rows_[r].note == "Template" ? staging_[0] : staging_[r]);
    host_.HandOver(live, topics_, userIds_);
    return true;
}

// Only asks. Settings already written and trees already led in are not taken back.
bool OptionsModel::Cancel() {
    return messages_.Show("Are you sure want to cancel?", MessageIcon::Question,
                          MessageButtons::YesNoDefaultNo) == MessageAnswer::Ok;
}

} // namespace ivr
