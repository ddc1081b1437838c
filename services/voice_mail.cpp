// The "Recording_Message" service: '9' records, '#' ends, '0' listens, '*' leaves.
#include "call_center.h"

#include <filesystem>

#include "caller_text.h"

namespace ivr {

void CallCenter::VoiceMailKey(int c, char k) {
    ChannelCall& call = calls_[c];
    ChannelAudio* audio = Audio(c);
    switch (k) {
    case '9': {
        // The prompt must not come back and play over the caller's message.
        StopTimer(c);
        call.promptQueue.clear();
        if (audio) {
            audio->Stop();
            audio->Close();
        }
        const ChannelView view = texts_.Get(c);
        const std::string name = FileNameNumber(view.callerNumber) + view.eventTime + ".wav";
        const std::string folder = config_.Read("REC_MSG_SAVE_PATH");
        if (!folder.empty()) {
            std::error_code ignored;
            std::filesystem::create_directories(folder, ignored);
        }
        call.recordedFile = folder + name;
        call.log.voiceMailFiles.push_back(call.recordedFile);
        if (audio) {
            audio->SaveToWaveFile(call.recordedFile);
            audio->RecStart();
        }
        texts_.Activity(c, "recording start " + call.recordedFile);
        break;
    }
    case '#':
        if (audio) {
            audio->RecStop();
            audio->Close();
        }
        texts_.Activity(c, "recording end " + call.recordedFile);
        QueuePrompt(c, config_.Read("Rec_Msg_End"), kNodePrompt);
        break;
    case '0':
        QueuePrompt(c, call.recordedFile, kNodePrompt);
        break;
    case '*':
        if (audio)
            audio->RecStop();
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
