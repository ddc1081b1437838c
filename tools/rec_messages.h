// SPDX-License-Identifier: Apache-2.0
// RecMessagesModel: the logic of the Recording Messages dialog. It lists the
// voice-mail messages of the "REC_MSG_SAVE_PATH" folder and plays them to
// the telephone set of an FXS port; the dialog's widgets only show it.
//
// Threads: window thread only. The observer is told on the same thread.
#pragma once

#include <string>
#include <vector>

#include "config_file.h"
#include "file_trash.h"
#include "fxs_panel.h"
#include "message_list.h"
#include "port_directory.h"

namespace ivr::tools {

// Told when the operator has heard or removed a voice-mail message (for
// message-waiting indication). Paths are the folder followed by the name.
class MessageObserver {
  public:
    virtual ~MessageObserver() = default;
    // Playback of the message started on the channel's set.
    virtual void MessagePlayed(const std::string& path, int channel) = 0;
    // The message left the folder (trash or deleted for good).
    virtual void MessageDeleted(const std::string& path) = 0;
};

class RecMessagesModel {
  public:
    struct Deps {
        PortDirectory& ports;
        const ConfigFile& config;
        MessageSink& messages;
        FileTrash& trash;
    };
    // Opening: reads the folder, builds the FXS list and the message list.
    explicit RecMessagesModel(const Deps& deps);
    // Stops and closes every port the dialog played on.
    ~RecMessagesModel();
    RecMessagesModel(const RecMessagesModel&) = delete;
    RecMessagesModel& operator=(const RecMessagesModel&) = delete;

    void SetObserver(MessageObserver* observer) { observer_ = observer; }

    const std::string& Folder() const { return folder_; }
    const std::vector<MessageRow>& Messages() const { return messages_; }
    FxsPanel& Fxs() { return fxs_; }
    const FxsPanel& Fxs() const { return fxs_; }

    // Empties the message list and fills it from the folder.
    void Refill();

    // The buttons; -1 for no selected row.
    void Play(int messageRow, int fxsRow);
    void Pause(int fxsRow) { fxs_.Pause(fxsRow); }
    void Stop(int fxsRow) { fxs_.Stop(fxsRow); }
    void Delete(const std::vector<int>& messageRows);
    // "...": the folder the operator picked (empty: cancelled).
    void ChooseFolder(const std::string& folder);

  private:
    void Removed(const std::string& path);

    const ConfigFile& config_;
    FileTrash& trash_;
    FxsPanel fxs_;
    std::string folder_;
    std::vector<MessageRow> messages_;
    MessageObserver* observer_ = nullptr;
};

} // namespace ivr::tools
