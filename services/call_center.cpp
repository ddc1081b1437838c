// SPDX-License-Identifier: Apache-2.0
// CallCenter: construction, start-up loading, configuration snapshots and the
// helpers every service uses.
#include "call_center.h"

#include "config_handover.h"
#include "config_keys.h"
#include "service_names.h"
#include "tree_file.h"
#include "tree_sections.h"
#include "user_ids.h"

namespace ivr {

// Builds the object that holds every call's state, loads its configuration at start-up and gives
// the services their shared helpers. The trees, topics and user IDs start as empty snapshots, so a
// reader gets a valid pointer even before loading. A load or replace builds a new snapshot and
// swaps the pointer under configMutex_, while readers copy the pointer and then work without the
// lock. Events and prompts travel the same way: a helper puts an entry in a queue and wakes the
// worker that empties it.
CallCenter::CallCenter(const Deps& deps)
    : engine_(deps.engine), scheduler_(deps.scheduler), clock_(deps.clock), messages_(deps.messages),
      config_(deps.config), trees_(std::make_shared<TreeSet>()),
      userIds_(std::make_shared<std::vector<std::string>>()),
      topics_(std::make_shared<std::vector<Topic>>()) {
    // The handler captures this, so the channel timers must have stopped ticking before the object
    // is destroyed.
    scheduler_.SetTickHandler([this](int channel) { PromptTick(channel); });
    texts_.SetClock(&clock_);
}

// A failed load is reported and remembered in configFailed_, yet the method goes on and publishes
// the set as LoadTreeSet left it.
void CallCenter::LoadTrees() {
    auto trees = std::make_shared<TreeSet>();
    std::vector<std::string> ignored;
    if (!LoadTreeSet(config_, texts_, *trees, &ignored)) {
        messages_.Show("Reads the configure file to make a mistake, please examine the file!",
                       MessageIcon::Warning, MessageButtons::Ok);
        messages_.Detail(config_.Read(config_key::kTreeFilePath) + ": " + WhyNoTemplate(config_) +
                         "; no call is answered with a menu until the file has a " + tree_section::kTemplate +
                         " section");
        configFailed_ = true;
    }
    // One warning for all; the template's entries are told once, at its first reading.
    std::string warning;
    // The separator is left out while the text is still empty: entries "a" and "b" become "a; b",
    // and an empty list shows no message.
    for (const std::string& entry : ignored)
        warning += (warning.empty() ? "" : "; ") + entry;
    if (!warning.empty())
        messages_.Show(warning, MessageIcon::Warning, MessageButtons::Ok);
    std::lock_guard lock(configMutex_);
    trees_ = std::move(trees);
}

void CallCenter::LoadExtensions(const ProgramProfile& profile) {
    ReplaceExtensions(ExtensionNumbers(profile, texts_));
}

// Channels are updated one by one, so a reader may briefly see new numbers beside old ones. An
// empty entry clears the channel's former number.
void CallCenter::ReplaceExtensions(const std::array<std::string, kChannels>& numbers) {
    for (int i = 0; i < kChannels; ++i)
        texts_.Update(i, [&](ChannelView& v) { v.extension = numbers[i]; });
}

// The two prompt names are plain strings that EnterService and others read without configMutex_,
// so this must run before the workers start.
void CallCenter::LoadQuiz() {
    errorPrompt_ = config_.Read(config_key::kErrorPrompt);
    quizIntro_ = config_.Read(config_key::kQuizPrompt);
    ReplaceTopics(LoadTopics(config_, messages_));
}

void CallCenter::LoadUserIds() {
    // The ivr:: prefix picks the free function; without it the name would find this member, which
    // takes no argument.
    ReplaceUserIds(ivr::LoadUserIds(config_.Read(config_key::kUserIdFile)));
}

// The returned copy shares ownership, so the snapshot lives on for its reader after ReplaceTrees
// has put another in its place.
std::shared_ptr<const TreeSet> CallCenter::Trees() const {
    std::lock_guard lock(configMutex_);
    return trees_;
}

// The new set is built before the lock is taken, so readers do not wait for the allocation. Calls
// that already hold the old snapshot finish on it.
void CallCenter::ReplaceTrees(TreeSet trees) {
    auto next = std::make_shared<const TreeSet>(std::move(trees));
    std::lock_guard lock(configMutex_);
    trees_ = std::move(next);
}

std::shared_ptr<const std::vector<std::string>> CallCenter::UserIds() const {
    std::lock_guard lock(configMutex_);
    return userIds_;
}

void CallCenter::ReplaceUserIds(std::vector<std::string> ids) {
    auto next = std::make_shared<const std::vector<std::string>>(std::move(ids));
    std::lock_guard lock(configMutex_);
    userIds_ = std::move(next);
}

std::shared_ptr<const std::vector<Topic>> CallCenter::Topics() const {
    std::lock_guard lock(configMutex_);
    return topics_;
}

void CallCenter::ReplaceTopics(std::vector<Topic> topics) {
    auto next = std::make_shared<const std::vector<Topic>>(std::move(topics));
    std::lock_guard lock(configMutex_);
    topics_ = std::move(next);
}

void CallCenter::SetAudio(int channel, ChannelAudio* audio) {
    if (channel >= 0 && channel < kChannels)
        audio_[channel].store(audio);
}

ChannelAudio* CallCenter::AudioOf(int channel) const {
    return channel >= 0 && channel < kChannels ? Audio(channel) : nullptr;
}

bool CallCenter::IsBridged(int channel) const {
    return channel >= 0 && channel < kChannels && calls_[channel].bridge.bridged.load();
}

// Unlike the workers, this waits for each channel's lock, because a skipped channel would keep its
// recording running. One lock is held at a time.
void CallCenter::EndRecordings() {
    for (int c = 0; c < kChannels; ++c) {
        std::lock_guard lock(callMutex_[c]);
        if (Audio(c) && calls_[c].state == CallState::VoiceMail)
            StopRecording(c);
    }
}

// The request goes into the channel's own queue, and the channel number into playQueue_ as a
// ticket for PlayNext. A ticket that finds the channel's queue empty, as after Hangup, is used up
// without playing.
void CallCenter::QueuePrompt(int c, const std::string& file, PromptFlags flags) {
    calls_[c].promptQueue.push_back(PromptRequest{c, file, flags});
    QueuePlay(c);
}

void CallCenter::QueueEvent(const ChannelEvent& event) {
    if (eventQueue_.Push(event))
        eventWake_.notify();
    else
        texts_.Wake(); // the feed reports the drop
}

void CallCenter::QueuePlay(int channel) {
    playQueue_.Push(channel);
    playWake_.notify();
}

void CallCenter::WaitForEvents() {
    // Nothing signals that a call lock has become free, so events set aside are tried again every
    // 5 ms. The count needs no lock, as EventWorker alone uses it.
    if (setAsideCount_ > 0)
        eventWake_.waitFor(kBusyRetry);
    else
        eventWake_.wait();
}

void CallCenter::WaitForPlays() {
    // After PlayNext returns false, an entry here is usually one it put back for a busy channel.
    // That push wakes nobody, hence the timed wait.
    if (!playQueue_.Empty())
        playWake_.waitFor(kBusyRetry);
    else
        playWake_.wait();
}

void CallCenter::WakeWorkers() {
    eventWake_.notify();
    playWake_.notify();
}

// For a value that names no service this returns false with the state, log and queues untouched,
// and StartCall then takes the value as a prompt file.
bool CallCenter::EnterService(int c, const std::string& value) {
    ChannelCall& call = calls_[c];
    if (value == kServiceVoiceMail || value == kServiceQuiz || value == kServiceSwitchOver)
        call.log.services.push_back(value);
    if (value == kServiceVoiceMail) {
        QueuePrompt(c, config_.Read(config_key::kVoiceMailPrompt), kNodePrompt);
        call.state = CallState::VoiceMail;
        SetUserStatus(c, "Recording Message");
    } else if (value == kServiceQuiz) {
        QueuePrompt(c, quizIntro_, kQuizIntro);
        call.state = CallState::Quiz;
        SetUserStatus(c, "English Training");
    } else if (value == kServiceSwitchOver) {
        QueuePrompt(c, config_.Read(config_key::kSwitchOverPrompt), kNodePrompt);
        call.state = CallState::SwitchOver;
        // Digits dialed earlier in the same call must not run into the new number.
        call.dialedDigits.clear();
        SetUserStatus(c, "Switches Over");
    } else {
        return false;
    }
    return true;
}

// An unchanged status returns early, so the feed gets one line per change. Going from "Menu" to ""
// logs "service left"; a second "" logs nothing.
void CallCenter::SetUserStatus(int c, const std::string& status) {
    if (texts_.Get(c).userStatus == status)
        return;
    texts_.Update(c, [&](ChannelView& v) { v.userStatus = status; });
    texts_.Activity(c, status.empty() ? "service left" : "service " + status);
}

void CallCenter::SetLineStatus(int c, const std::string& status) {
    texts_.Update(c, [&](ChannelView& v) { v.lineStatus = status; });
}

void CallCenter::StopTimer(int c) {
    scheduler_.StopTimer(c);
}

bool CallCenter::PlayFinished(int c) const {
    ChannelAudio* audio = Audio(c);
    // A channel without an audio object counts as finished, so PromptTick does not wait for an end
    // that cannot come.
    return !audio || audio->IsPlayFinished() != 0;
}

// The star is queued instead of dispatched here, so EventWorker handles it as a key of its own,
// after the caller's present step.
void CallCenter::HandBackStar(int c) {
    QueueEvent(ChannelEvent{EventKind::KeyPressed, c, '*'});
}

// The result is only returned; a caller that wants it in LastResult stores it with SetLastResult,
// as Hangup does after stopping a ring.
uint32_t CallCenter::Command(uint8_t cmd, int c, const void* in, uint32_t inLen) {
    return engine_.Control(cmd, static_cast<uint16_t>(c), in, inLen);
}

} // namespace ivr
