// SPDX-License-Identifier: Apache-2.0
// RecordOperationModel: the logic of the Record Operation dialog. It records
// prompts from the telephone set of an FXS port into the "RECORDS_SAVE_PATH"
// folder and plays any wave file to such a set; the widgets only show it.
//
// A recording goes to a hidden temporary file beside its final name
// (".NAME.wav.PORT.part"); Finish renames it over "NAME.wav", so a recording
// that fails to start never destroys the prompt of that name.
//
// Threads: window thread only.
#pragma once

#include <map>
#include <string>

#include "config_file.h"
#include "fxs_panel.h"
#include "port_directory.h"

namespace ivr::tools {

// Why a typed record name is refused (empty: it is fine). A name is the
// stem of a file in the records folder: not empty or blank, no '/', no
// control characters, not beginning with '.' (hidden files, "." and "..").
const char* RecordNameRefusal(const std::string& name);

class RecordOperationModel {
  public:
    struct Deps {
        PortDirectory& ports;
        const ConfigFile& config;
        MessageSink& messages;
    };
    explicit RecordOperationModel(const Deps& deps);
    // Finishes the recordings it started and stops and closes its ports.
    ~RecordOperationModel();
    RecordOperationModel(const RecordOperationModel&) = delete;
    RecordOperationModel& operator=(const RecordOperationModel&) = delete;

    const std::string& Folder() const { return folder_; }
    FxsPanel& Fxs() { return fxs_; }
    const FxsPanel& Fxs() const { return fxs_; }
    // The final path of the recording running on the channel, or empty.
    std::string Recording(int channel) const;

    // The buttons; -1 for no selected row.
    void Rec(const std::string& name, int fxsRow);
    void Finish(int fxsRow);
    // "..." beside "PlayFile:": a file was chosen.
    void PlayFileChosen() { fxs_.ClearPausePos(); }
    void Play(const std::string& path, int fxsRow);
    void Pause(int fxsRow) { fxs_.Pause(fxsRow); }
    void Stop(int fxsRow) { fxs_.Stop(fxsRow); }
    // "..." beside "File Path:": the folder picked (empty: cancelled).
    void ChooseFolder(const std::string& folder);

  private:
    struct Pending {
        std::string temporary;
        std::string final;
    };
    // RecStop, then the temporary file becomes the final one.
    void EndRecording(int channel);

    const ConfigFile& config_;
    FxsPanel fxs_;
    std::string folder_;
    std::map<int, Pending> pending_; // by channel
};

} // namespace ivr::tools
