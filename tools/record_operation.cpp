// SPDX-License-Identifier: Apache-2.0
#include "record_operation.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "config_keys.h"
#include "folder_setting.h"
#include "tool_texts.h"

namespace ivr::tools {

namespace {

// The 60-byte header of the IMA ADPCM wave files the recorder writes.
constexpr std::uintmax_t kWaveHeaderBytes = 60;

bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

} // namespace

// The first failing check decides the text. The empty test must come first, because front() below
// needs at least one character.
const char* RecordNameRefusal(const std::string& name) {
    if (name.empty())
        return kInputName;
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, fall
    // below 0x20 and be refused as a control character.
    const bool control = std::any_of(name.begin(), name.end(),
                                     [](char c) { return IsControl(static_cast<unsigned char>(c)); });
    const bool blank = name.find_first_not_of(' ') == std::string::npos;
    if (blank || name.front() == '.' || control || name.find('/') != std::string::npos)
        return kBadName;
    return nullptr;
}

RecordOperationModel::RecordOperationModel(const Deps& deps)
    : config_(deps.config), fxs_(deps.ports, deps.messages),
      folder_(deps.config.Read(config_key::kRecordsPath)) {}

RecordOperationModel::~RecordOperationModel() {
    // EndRecording erases its entry on every path, so the loop ends. It runs before StopUsed so
    // that recordings are finished while their audio is still open.
    while (!pending_.empty())
        EndRecording(pending_.begin()->first);
    fxs_.StopUsed();
}

std::string RecordOperationModel::Recording(int channel) const {
    const auto it = pending_.find(channel);
    return it == pending_.end() ? std::string() : it->second.final;
}

void RecordOperationModel::Rec(const std::string& name, int fxsRow) {
    if (const char* refusal = RecordNameRefusal(name)) {
        fxs_.Tell(refusal, name.empty() ? MessageIcon::Plain : MessageIcon::Information);
        return;
    }
    const auto channel = fxs_.FreePort(fxsRow, kOffhookFirst);
    if (!channel)
        return;
    // A new record file ends the running recording: keep that one first.
    if (pending_.count(*channel))
        EndRecording(*channel);
    // With folder "/r/", name "hello" and channel 2 the paths are "/r/hello.wav" and
    // "/r/.hello.wav.3.part". The port number keeps two ports recording the same name apart.
    const std::string final = folder_ + name + ".wav";
    const std::string temporary = folder_ + "." + name + ".wav." + std::to_string(*channel + 1) + ".part";
    ChannelAudio* audio = fxs_.Audio(*channel);
    fxs_.MarkUsed(*channel);
    // On failure the recorder is stopped before its partial file is removed, and no pending entry
    // is made, so a later Finish has nothing to rename.
    if (!audio->SaveToWaveFile(temporary) || !audio->RecStart()) {
        audio->RecStop();
        std::error_code error;
        std::filesystem::remove(temporary, error);
        fxs_.Tell(kCannotCreate, MessageIcon::Warning);
        return;
    }
    pending_[*channel] = {temporary, final};
}

void RecordOperationModel::EndRecording(int channel) {
    const auto it = pending_.find(channel);
    ChannelAudio* audio = fxs_.Audio(channel);
    // RecStop runs even without a pending entry, and comes before the file is measured or renamed.
    // A missing audio object counts as an incomplete recording.
    const bool complete = audio && audio->RecStop();
    if (it == pending_.end())
        return;
    // Copied because erase invalidates the iterator; the paths are still needed below.
    const Pending p = it->second;
    pending_.erase(it);
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(p.temporary, error);
    // Exactly 60 bytes, a header without sound, is accepted; 59 is not. The existing prompt stays
    // untouched when the new file is rejected.
    if (error || size < kWaveHeaderBytes) {
        std::filesystem::remove(p.temporary, error);
        fxs_.Tell(kCannotSave, MessageIcon::Warning);
        return;
    }
    // A failed rename leaves the temporary file on disk. A recording that was cut short is still
    // kept under its final name, with a warning.
    std::filesystem::rename(p.temporary, p.final, error);
    if (error)
        fxs_.Tell(kCannotSave, MessageIcon::Warning);
    else if (!complete)
        fxs_.Tell(kRecordCut, MessageIcon::Warning);
}

void RecordOperationModel::Finish(int fxsRow) {
    const auto channel = fxs_.CheckedPort(fxsRow, kRightChannel);
    if (!channel)
        return;
    if (pending_.count(*channel))
        EndRecording(*channel);
    else
        fxs_.Audio(*channel)->RecStop();
    // This clears the pause positions of all ports, not just the one that recorded.
    fxs_.ClearPausePos();
}

void RecordOperationModel::Play(const std::string& path, int fxsRow) {
    if (path.empty()) {
        fxs_.Tell(kChoosePlay, MessageIcon::Plain);
        return;
    }
    const auto channel = fxs_.FreePort(fxsRow, kRightChannel);
    if (!channel)
        return;
    // The paused position serves one Play; the next starts from the beginning.
    if (fxs_.StartPlay(*channel, path))
        fxs_.SetPausePos(*channel, 0);
}

void RecordOperationModel::ChooseFolder(const std::string& folder) {
    // A running recording is unaffected, since its pending entry holds full paths built from the
    // earlier folder.
    if (const auto saved = SaveFolder(config_, config_key::kRecordsPath, folder, fxs_.Messages()))
        folder_ = *saved;
}

} // namespace ivr::tools
