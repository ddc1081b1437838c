// SPDX-License-Identifier: Apache-2.0
// The "Recording_Message" service: '9' records, '#' ends, '0' listens, '*' leaves.
//
// A recording that cannot start (the file cannot be made, the disk is full)
// or whose writes failed is logged with the path and the cause, and the
// caller hears the error prompt instead of the end prompt. A message that
// never started leaves no file behind.
#include "call_center.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "caller_text.h"
#include "config_keys.h"
#include "message_file.h"
#include "server_id.h"

namespace ivr {

namespace {

std::string ErrorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

} // namespace

void CallCenter::RecordingFailed(int c, const std::string& path, int error) {
    texts_.Activity(c, "recording failed " + path + ": " + ErrorText(error));
}

void CallCenter::StartRecording(int c) {
    ChannelCall& call = calls_[c];
    ChannelAudio* audio = Audio(c);
    const ChannelView view = texts_.Get(c);
    const std::string number = FileNameNumber(view.callerNumber) + MessageServerTag(config_);
    const std::string folder = config_.Read(config_key::kMessagesPath);
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
    }
    const MessageFile file = CreateMessageFile(folder, number, view.eventTime);
    call.recordedFile = file.path;
    int error = file.error;
    if (error == 0 && audio == nullptr)
        error = ENODEV;
    if (error == 0 && audio->SaveToWaveFile(file.path) == 0)
        error = errno;
    if (error == 0 && audio->RecStart() == 0) {
        error = errno;
        audio->RecStop();
    }
    if (error == 0) {
        call.recording = true;
        call.log.voiceMailFiles.push_back(file.path);
        texts_.Activity(c, "recording start " + file.path);
        return;
    }
    if (!file.path.empty()) {
        std::error_code ignored;
        std::filesystem::remove(file.path, ignored);
    }
    RecordingFailed(c, file.path.empty() ? folder + number + view.eventTime + ".wav" : file.path, error);
    call.recordedFile.clear();
    QueuePrompt(c, errorPrompt_, kNodePrompt);
}

bool CallCenter::StopRecording(int c) {
    ChannelCall& call = calls_[c];
    ChannelAudio* audio = Audio(c);
    const bool running = call.recording;
    call.recording = false;
    if (audio == nullptr)
        return !running;
    if (audio->RecStop() != 0 || !running)
        return true;
    RecordingFailed(c, call.recordedFile, errno);
    return false;
}

void CallCenter::VoiceMailKey(int c, char k) {
    ChannelCall& call = calls_[c];
    ChannelAudio* audio = Audio(c);
    switch (k) {
    case '9':
        // The prompt must not come back and play over the caller's message.
        StopTimer(c);
        call.promptQueue.clear();
        if (audio) {
            audio->Stop();
            audio->Close();
        }
        if (call.recording)
            StopRecording(c); // a failure is logged; the new message is what the caller hears about
        StartRecording(c);
        break;
    case '#': {
        const bool ran = call.recording;
        const bool written = StopRecording(c);
        if (audio)
            audio->Close();
        // No message to end (its start failed): the end prompt would say it was kept.
        if (!written || (!ran && call.recordedFile.empty())) {
            QueuePrompt(c, errorPrompt_, kNodePrompt);
            break;
        }
        if (ran)
            texts_.Activity(c, "recording end " + call.recordedFile);
        QueuePrompt(c, config_.Read(config_key::kVoiceMailEnd), kNodePrompt);
        break;
    }
    case '0':
        QueuePrompt(c, call.recordedFile, kNodePrompt);
        break;
    case '*':
        StopRecording(c);
        call.state = CallState::Menu;
        call.keyLock = false;
        SetUserStatus(c, "Menu");
        HandBackStar(c);
        break;
    default:
        break;
    }
}

} // namespace ivr
