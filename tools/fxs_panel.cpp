// SPDX-License-Identifier: Apache-2.0
#include "fxs_panel.h"

#include "tool_texts.h"

namespace ivr::tools {

FxsPanel::FxsPanel(PortDirectory& ports, MessageSink& messages) : ports_(ports), messages_(messages) {
    for (int c = 0; c < ports_.Ports(); ++c)
        if (ports_.IsFxs(c))
            rows_.push_back({c, std::string(kHangup)});
}

std::vector<int> FxsPanel::Tick() {
    std::vector<int> changed;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        FxsRow& row = rows_[i];
        const std::string status = ports_.LineStatus(row.channel);
        // A port whose card is lost cannot be heard, and the buttons refuse
        // it: it is stopped like a set that hung up.
        if (status == kHangup || status == kUnReady)
            if (ChannelAudio* audio = ports_.Audio(row.channel))
                audio->Stop();
        if (status != row.status) {
            row.status = status;
            changed.push_back(static_cast<int>(i));
        }
    }
    return changed;
}

void FxsPanel::Tell(const char* text, MessageIcon icon) {
    messages_.Show(text, icon, MessageButtons::Ok);
}

std::optional<int> FxsPanel::CheckedPort(int row, const char* notOffhook) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) {
        Tell(kOffhookFirst);
        return std::nullopt;
    }
    // The row's status is what the operator sees; the audio object must
    // exist for anything to be done with the port.
    const FxsRow& r = rows_[static_cast<std::size_t>(row)];
    if (r.status != kOffhook || !ports_.Audio(r.channel)) {
        Tell(notOffhook);
        return std::nullopt;
    }
    return r.channel;
}

std::optional<int> FxsPanel::FreePort(int row, const char* notOffhook) {
    const auto channel = CheckedPort(row, notOffhook);
    if (channel && ports_.InCall(*channel)) {
        Tell(kPortInCall);
        return std::nullopt;
    }
    return channel;
}

void FxsPanel::Pause(int row) {
    const auto channel = CheckedPort(row, kRightChannel);
    if (!channel)
        return;
    ChannelAudio* audio = ports_.Audio(*channel);
    audio->Pause();
    SetPausePos(*channel, static_cast<uint32_t>(audio->GetCurPos()));
    audio->Close();
}

void FxsPanel::Stop(int row) {
    const auto channel = CheckedPort(row, kRightChannel);
    if (!channel)
        return;
    ChannelAudio* audio = ports_.Audio(*channel);
    audio->Stop();
    audio->Close();
    ClearPausePos();
}

bool FxsPanel::StartPlay(int channel, const std::string& path) {
    ChannelAudio* audio = ports_.Audio(channel);
    MarkUsed(channel);
    if (!audio->LoadWaveFile(path)) {
        Tell(kCannotOpen, MessageIcon::Warning);
        return false;
    }
    // Placed before Play, so no block of the file's start is heard first.
    audio->SeekTo(PausePos(channel));
    audio->Play();
    return true;
}

void FxsPanel::StopUsed() {
    for (int channel : used_)
        if (ChannelAudio* audio = ports_.Audio(channel)) {
            audio->Stop();
            audio->Close();
        }
    used_.clear();
}

} // namespace ivr::tools
