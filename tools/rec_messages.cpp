// SPDX-License-Identifier: Apache-2.0
#include "rec_messages.h"

#include <filesystem>
#include <system_error>

#include "config_keys.h"
#include "folder_setting.h"
#include "tool_texts.h"

namespace ivr::tools {

// Keeps a folder and the list of messages read from it, and joins the two into the path to play or
// delete. Row numbers index that list, so they hold only until the next Refill, which opening,
// Delete and ChooseFolder all run. Playing goes through the FXS panel, which checks the port, and
// the observer hears only of playback that started or a file that was removed.
RecMessagesModel::RecMessagesModel(const Deps& deps)
    : config_(deps.config), trash_(deps.trash), fxs_(deps.ports, deps.messages),
      folder_(deps.config.Read(config_key::kMessagesPath)) {
    Refill();
}

RecMessagesModel::~RecMessagesModel() {
    fxs_.StopUsed();
}

void RecMessagesModel::Refill() {
    messages_ = ListMessages(folder_);
}

void RecMessagesModel::Play(int messageRow, int fxsRow) {
    if (messageRow < 0 || messageRow >= static_cast<int>(messages_.size())) {
        fxs_.Tell(kChoosePlay);
        return;
    }
    const std::string path = folder_ + messages_[static_cast<std::size_t>(messageRow)].file;
    const auto channel = fxs_.FreePort(fxsRow, kOffhookFirst);
    if (!channel)
        return;
    // A position saved by Pause holds until Stop, for any message on the port.
    if (!fxs_.StartPlay(*channel, path))
        return;
    if (observer_)
        observer_->MessagePlayed(path, *channel);
}

void RecMessagesModel::Delete(const std::vector<int>& messageRows) {
    std::vector<std::string> paths;
    // Paths are collected before anything is removed, and rows outside the list are skipped.
    for (int row : messageRows)
        if (row >= 0 && row < static_cast<int>(messages_.size()))
            paths.push_back(folder_ + messages_[static_cast<std::size_t>(row)].file);
    if (paths.empty()) {
        fxs_.Tell(kChooseDelete);
        return;
    }
    if (trash_.Available()) {
        for (const std::string& path : paths)
            if (trash_.MoveToTrash(path))
                Removed(path);
    } else if (fxs_.Messages().Show(kNoTrash, MessageIcon::Question, MessageButtons::YesNo) ==
               MessageAnswer::Ok) {
        for (const std::string& path : paths) {
            std::error_code error;
            // remove also gives false, without an error, for a file already gone, so a row passed
            // twice is reported to the observer once.
            if (std::filesystem::remove(path, error))
                Removed(path);
        }
    }
    // A file that could not be removed stays in the list.
    Refill();
}

void RecMessagesModel::Removed(const std::string& path) {
    if (observer_)
        observer_->MessageDeleted(path);
}

void RecMessagesModel::ChooseFolder(const std::string& folder) {
    // A cancelled, refused or unsaved folder leaves both the old folder and its list in place.
    if (const auto saved = SaveFolder(config_, config_key::kMessagesPath, folder, fxs_.Messages())) {
        folder_ = *saved;
        Refill();
    }
}

} // namespace ivr::tools
