// SPDX-License-Identifier: Apache-2.0
// Call start, key dispatch, prompt start and end, hang-up clean-up.
#include "call_center.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "config_keys.h"
#include "service_names.h"
#include "tree_sections.h"

namespace ivr {

namespace {
// Carries a call from its first event to hang-up. EventWorker takes events from the queue in
// RunNextEvent, and RunEvent turns them into call starts, keys, hook changes or hang-ups, which
// may queue prompts. PlayNext loads and starts a queued prompt and its channel timer; PromptTick,
// driven by that timer, notices the end and repeats the prompt, moves the quiz on or frees the
// channel. These steps share the channel's record under its call lock, which they only try to
// take: a busy channel is left for a later round.
constexpr int kWaitTicks = 80; // 4 s of 50 ms ticks after a prompt with waitForKey
}

// Neither lock is waited for, so two threads that take a bridged pair in opposite order cannot
// deadlock. If the partner's lock is busy, own is released on return and locks stays as it was.
bool CallCenter::TryLockCall(int c, CallLocks& locks) {
    const BridgeAudio& bridge = calls_[c].bridge;
    const int p = bridge.bridged.load() ? bridge.partner.load() : -1;
    std::unique_lock own(callMutex_[c], std::try_to_lock);
    if (!own.owns_lock())
        return false;
    std::unique_lock<std::recursive_mutex> partner;
    if (p >= 0 && p < kChannels && p != c) {
        partner = std::unique_lock(callMutex_[p], std::try_to_lock);
        if (!partner.owns_lock())
            return false;
    }
    locks = {std::move(own), std::move(partner)};
    return true;
}

bool CallCenter::RunSetAside() {
    if (setAsideCount_ == 0)
        return false;
    bool ran = false;
    for (int c = 0; c < kChannels; ++c) {
        // Declared inside the loop, so one channel's locks are released before the next channel is
        // tried.
        CallLocks locks;
        if (setAside_[c].empty() || !TryLockCall(c, locks))
            continue;
        while (!setAside_[c].empty()) {
            // Copied before the pop, which destroys the element in the queue.
            const ChannelEvent event = setAside_[c].front();
            setAside_[c].pop_front();
            --setAsideCount_;
            RunEvent(event);
            ran = true;
        }
    }
    return ran;
}

// True means only that something was taken from a queue: an event set aside or dropped for its
// channel number counts too, so the worker asks again at once. Older events set aside run before a
// new one is popped.
bool CallCenter::RunNextEvent() {
    if (RunSetAside())
        return true;
    const auto event = eventQueue_.Pop();
    if (!event)
        return false;
    const int c = event->channel;
    if (c < 0 || c >= kChannels)
        return true;
    CallLocks locks;
    // A channel with events set aside gets new ones at the back even if its lock is free by now.
    // Otherwise a hang-up could overtake an earlier key, which would then act on the idle line.
    if (!setAside_[c].empty() || !TryLockCall(c, locks)) {
        // Another thread works on the channel (a file load or save, perhaps
        // on a slow disk): its events wait, the other channels' go on.
        setAside_[c].push_back(*event);
        ++setAsideCount_;
        return true;
    }
    RunEvent(*event);
    return true;
}

void CallCenter::RunEvent(const ChannelEvent& event) {
    const int c = event.channel;
    switch (event.kind) {
    case EventKind::StartService:
        LogAnswer(c);
        // The snapshot is fixed here for the whole call, so a configuration change takes effect
        // with the next call.
        calls_[c].trees = Trees();
        StartCall(c);
        break;
    case EventKind::LineHangup:
        // The end is logged before Hangup wipes the call's state, position and score.
        LogEnd(c, kEndFarEnd);
        Hangup(c);
        break;
    case EventKind::LineReleased:
        LogEnd(c, kEndBusyTone);
        Hangup(c);
        break;
    case EventKind::OperatorHangup:
        LogEnd(c, kEndOperator);
        Hangup(c);
        break;
    case EventKind::LineRinging:
        LogRing(c);
        break;
    case EventKind::KeyPressed:
        DispatchKey(c, static_cast<char>(event.value));
        break;
    case EventKind::SetOnhook:
        SetOnhook(c);
        break;
    case EventKind::SetOffhook:
        SetOffhook(c);
        break;
    }
}

bool CallCenter::PlayNext() {
    const auto next = playQueue_.Pop();
    if (!next)
        return false;
    const int c = *next;
    std::unique_lock lock(callMutex_[c], std::try_to_lock);
    if (!lock.owns_lock()) {
        playQueue_.Push(c); // the channel is busy: its request comes round again (WaitForPlays)
        return false;
    }
    ChannelCall& call = calls_[c];
    if (!call.mayPlay || call.promptQueue.empty())
        return true;
    call.current = std::move(call.promptQueue.front());
    call.promptQueue.pop_front();
    // A prompt that is not interruptible keeps others from starting until PromptTick sees its end,
    // an accepted key arrives or Hangup resets the flag.
    call.mayPlay = call.current.flags.interruptible;
    call.waitCounter = 0;
    call.endSeen = false;
    LogActivity(c);
    if (ChannelAudio* audio = Audio(c)) {
        if (!audio->LoadWaveFile(call.current.file))
            ReportUnplayable(c, call.current.file);
        audio->Play();
    }
    call.keyLock = call.current.flags.lockKeys;
    // The timer starts even without an audio object: PlayFinished then reports true, and the first
    // tick takes the steps for the prompt's end.
    scheduler_.StartTimer(c);
    texts_.Activity(c, "prompt start " + call.current.file);
    return true;
}

void CallCenter::ReportUnplayable(int c, const std::string& file) {
    {
        // The lock covers the lookup alone, so a slow stat below does not hold up reports from
        // other channels. Names stay in the set, so a file is reported once, whichever channel
        // plays it.
        std::lock_guard lock(reportMutex_);
        if (!reportedFiles_.insert(file).second)
            return;
    }
    // stat, not open: opening a FIFO would wait for a writer with the call lock held.
    std::string why = "no file named";
    struct stat st {};
    if (!file.empty())
        why = ::stat(file.c_str(), &st) != 0 ? std::strerror(errno)
              : !S_ISREG(st.st_mode)         ? "not a regular file"
                                             : "not a wave file that can be played";
    messages_.Detail("ch " + std::to_string(c + 1) + ": prompt '" + file + "' cannot be played: " + why +
                     "; the caller hears silence (check the path in LC_IVR.ini or Config.ini)");
}

const PortTree& CallCenter::CallTree(int c) {
    ChannelCall& call = calls_[c];
    if (!call.trees)
        call.trees = Trees();
    // Channel 0 uses entry 1, as entry 0 is the template's. The reference is good only while
    // call.trees holds the snapshot, which Hangup releases.
    return (*call.trees)[c + 1];
}

void CallCenter::StartCall(int c) {
    const PortTree& tree = CallTree(c);
    if (tree.empty()) {
        bool first;
        {
            // Neighbouring bits of a bitset share a word, so even different channels need the lock
            // to set theirs.
            std::lock_guard lock(reportMutex_);
            first = !reportedNoTree_[c];
            reportedNoTree_[c] = true;
        }
        if (first) {
            messages_.Detail("ch " + std::to_string(c + 1) + ": no service tree for port " +
                             std::to_string(c + 1) + " in " + config_.Read(config_key::kTreeFilePath) +
                             " (neither " + tree_section::PortSection(c + 1) + " nor " +
                             tree_section::kTemplate + "); the caller hears silence");
        }
        return;
    }
    // A copy, because the snapshot is shared and the guard mark is cut from the end below.
    std::string v = tree[0].value;
    if (IsGuarded(v)) {
        if (!CallerListed(c)) {
            RootCheckFailed(c);
            return;
        }
        v.pop_back();
    }
    LogNode(c, tree[0].key);
    if (!EnterService(c, v)) {
        QueuePrompt(c, v, kNodePrompt);
        calls_[c].state = CallState::Menu;
        SetUserStatus(c, "Menu");
    }
}

void CallCenter::DispatchKey(int c, char k) {
    if (texts_.Get(c).portType == "FXS")
        return;
    ChannelCall& call = calls_[c];
    // The star gets through a locked prompt and a failed root check; another key, say '5', is
    // dropped there before it can change mayPlay or the activity time.
    if (k != '*' && (call.keyLock || call.rootCheckFailed))
        return;
    call.mayPlay = true;
    LogActivity(c);
    texts_.Activity(c, std::string("key ") + k);
    switch (call.state) {
    case CallState::VoiceMail:
        VoiceMailKey(c, k);
        break;
    case CallState::Quiz:
        QuizKey(c, k);
        break;
    case CallState::SwitchOver:
        SwitchOverKey(c, k);
        break;
    case CallState::Menu:
        MenuKey(c, k);
        break;
    }
}

void CallCenter::PromptTick(int c) {
    if (c < 0 || c >= kChannels)
        return;
    // The window thread never waits for a channel busy with its files: the
    // timer ticks again 50 ms later.
    CallLocks locks;
    if (!TryLockCall(c, locks))
        return;
    ChannelCall& call = calls_[c];
    if (!PlayFinished(c))
        return;
    // With waitForKey the ticks keep coming after the end, and this flag has the end logged once
    // per prompt.
    if (!call.endSeen) {
        call.endSeen = true;
        LogActivity(c);
        texts_.Activity(c, "prompt end " + call.current.file);
    }
    call.keyLock = false;
    if (call.current.flags.waitForKey) {
        // The tick that first sees the end makes the count 1. Counts 1 to 79 return and 80 goes
        // on, about 4 s later; ticks skipped for a busy channel are not counted.
        if (++call.waitCounter < kWaitTicks)
            return;
        call.waitCounter = 0;
    }
    if (call.current.flags.repeat) {
        // Set before the copy is queued, so the repeat leaves mayPlay true and another prompt can
        // start over it. The copy goes behind prompts already waiting.
        call.current.flags.interruptible = true;
        call.promptQueue.push_back(call.current);
        QueuePlay(c);
    } else {
        if (call.checkFailed)
            DispatchKey(c, '*');
        // Tested after the star was dispatched, since handling that key can change the state.
        if (call.state == CallState::Quiz)
            QuizStep(c);
    }
    call.mayPlay = true;
    // The call lock is still held, so PlayNext cannot have started the next prompt yet. This stops
    // the old prompt's timer, and PlayNext starts it again for the next one.
    StopTimer(c);
}

void CallCenter::Hangup(int c) {
    ChannelCall& call = calls_[c];
    if (ChannelAudio* audio = Audio(c)) {
        // The recording must end while the state still says VoiceMail; the reset below sets it to
        // Menu and clears the file name.
        if (call.state == CallState::VoiceMail)
            StopRecording(c);
        if (!audio->IsPlayFinished()) {
            audio->Stop();
            audio->Close();
        }
    }
    Command(CMD_FXO_ONHOOK, c);
    // Nothing may play on the idle line: no timer, no waiting prompts.
    StopTimer(c);
    call.promptQueue.clear();
    call.mayPlay = true;
    call.waitCounter = 0;
    SetUserStatus(c, "");
    call.position.clear();
    // Lets go of the old trees; the next StartService takes the live ones.
    call.trees.reset();
    call.quizAnswer.clear();
    call.dialedDigits.clear();
    call.recordedFile.clear();
    call.recording = false;
    call.score = 0;
    call.topicIndex = 0;
    call.keyLock = false;
    call.errorFlag = false;
    call.checkFailed = false;
    call.rootCheckFailed = false;
    call.state = CallState::Menu;
    if (call.bridge.bridged) {
        const int p = call.bridge.partner;
        // The partner's set has not been answered yet, so its ringing is stopped before EndBridge
        // parts the two channels.
        if (LineStatus(p) == "Ringing") {
            SetLastResult(Command(CMD_FXS_STOP_RING, p));
            SetLineStatus(p, "Hangup");
        }
        EndBridge(c, p);
    }
}

} // namespace ivr
