// SPDX-License-Identifier: Apache-2.0
#include "ivr_console.h"

#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "call_log_config.h"
#include "config_keys.h"
#include "open_result.h"
#include "program_folder.h"

namespace ivr {

namespace {
// Runs the console from start to shutdown. Start puts the call log in place, opens the engine,
// loads the call data and then starts the threads; destruction closes the engine, joins the
// threads and drops the call log last. Open and Close share the open flag, the port counts and the
// last result with readers on other threads, so these are atomics or live in CallCenter. Two
// workers take events and prompts from CallCenter, while a third thread hands channel texts to the
// window in 10 ms batches. Call log news is passed on under a mutex.
constexpr uint8_t kBlockModeBytes = 1; // block size counts mu-law bytes
constexpr const char* kNoUsablePort = "The card is open, but none of its ports can be used.";
} // namespace

// Members are built in the order the class declares them, so config_ must stay declared before
// calls_, which is given it here.
IvrConsole::IvrConsole(const Deps& deps)
    : engine_(deps.engine), clock_(deps.clock), messages_(deps.messages), config_(deps.programFolder),
      profile_(deps.profilePath), calls_(CallCenter::Deps{deps, config_}) {
    settings_.country = static_cast<uint8_t>(profile_.Country());
    settings_.blockFormat = kBlockModeBytes;
    settings_.blockSize = kBlockBytes;
}

// Also works for a console that was never started or opened: Close returns NotOpen and no thread
// is joinable.
IvrConsole::~IvrConsole() {
    Close();
    StopWorkers();
    callLog_.reset(); // its thread may still tell this console of news
}

void IvrConsole::Start(bool runWorkers) {
    std::error_code ec;
    // Must be asked before the write below, which creates the file.
    const bool hadConfig = std::filesystem::exists(config_.Path(), ec);
    // Cleared so that the message below cannot show an error left over from an earlier call.
    errno = 0;
    if (!config_.WriteConfigFilePath())
        messages_.Detail(config_.Path() + ": cannot be written (" + std::strerror(errno) +
                         "); the console needs a program folder it may write to (--home DIR)");
    else if (!hadConfig)
        messages_.Detail(config_.Path() + ": did not exist and holds only " + config_key::kTreeFilePath +
                         " now; copy the sample "
                         "configuration (share/ivrdesk/sample of the installation) into " +
                         config_.ProgramFolder());
    CallLogSettings log;
    std::string targetError;
    const auto target = ReadCallLogTarget(config_, targetError);
    log.databasePath = config_.ProgramFolder() + "calls.db";
    log.messagesFolder = MessagesFolder(config_);
    if (target) {
        log.url = target->url;
        log.passwordFile = target->passwordFile;
        log.serverId = target->server;
    } else {
        messages_.Detail(targetError + "; calls are logged in " + log.databasePath);
    }
    log.newMessageCommand = config_.Read(config_key::kNewMessageCommand);
    // Read returns text, so the default is passed as text too; a value that does not begin with a
    // number becomes 0 in atoi.
    log.keepDays =
        std::atoi(config_.Read(config_key::kCallLogDays, std::to_string(kDefaultCallLogDays)).c_str());
    log.heardMessageDays = std::atoi(config_.Read(config_key::kHeardMessageDays, "0").c_str());
    // Its lines go where the message boxes' detail lines go (the log's stamp).
    callLog_ =
        std::make_unique<CallLogWriter>(log, [this](const std::string& line) { messages_.Detail(line); });
    // Record sink and observer are set before Open because the engine may call back while it is
    // still opening.
    calls_.SetRecordSink(callLog_.get());
    callLog_->SetObserver(this);
    // A refusal is kept as the last result and does not stop the loading, so a later Open finds
    // the trees, quiz and user IDs in place.
    Open();
    calls_.LoadTrees();
    calls_.LoadExtensions(profile_);
    calls_.LoadQuiz();
    calls_.LoadUserIds();
    // NewMessagesChanged leaves the sets alone while the console is not open, so a count that was
    // known before Open is applied here.
    if (open_ && callLog_->NewMessages() > 0)
        calls_.SetMessageWaiting(true);
    // Must be set before the thread exists: FeedLoop would otherwise see false, deliver once and
    // end.
    feedRun_ = true;
    feed_ = std::thread([this] { FeedLoop(); });
    if (runWorkers) {
        run_ = true;
        eventWorker_ = std::thread([this] { EventWorkerLoop(); });
        promptPlayer_ = std::thread([this] { PromptPlayerLoop(); });
    }
}

uint32_t IvrConsole::Open() {
    if (open_)
        return LC_ERR_BUSY;
    const uint32_t result = engine_.Open(&IvrConsole::Callback, reinterpret_cast<uintptr_t>(this), settings_);
    calls_.SetLastResult(result);
    const ChannelTexts& texts = calls_.Texts();
    portCount_ = texts.Rows();
    int usable = 0;
    // Any type but NULL counts: rows of FXO, NULL and FXS give 2.
    for (int c = 0; c < portCount_; ++c)
        usable += texts.Get(c).portType != "NULL" ? 1 : 0;
    usablePortCount_ = usable;
    // Stored after both counts, so a thread that sees IsOpen() true also finds the counts of this
    // open.
    open_ = result == LC_OK;
    // A card whose information reply was short or late lists only absent ports.
    if (open_ && usable == 0)
        messages_.Show(kNoUsablePort, MessageIcon::Warning, MessageButtons::Ok);
    return result;
}

IvrConsole::CloseResult IvrConsole::Close() {
    if (!open_)
        return CloseResult::NotOpen;
    // Recordings and calls are ended while the engine is still open. If it then refuses to close,
    // they stay ended, but the rows and open_ are untouched.
    calls_.EndRecordings();
    calls_.EndCalls();
    if (const uint32_t result = engine_.Close(); result != LC_OK) {
        calls_.SetLastResult(result);
        return CloseResult::EngineRefused;
    }
    for (int c = 0; c < kChannels; ++c)
        calls_.SetAudio(c, nullptr);
    calls_.Texts().ClearRows();
    // A card lost before this close must not still show as lost after the next open; cardLosses_
    // keeps counting across opens.
    for (auto& since : lostSince_)
        since = 0;
    open_ = false;
    return CloseResult::Closed;
}

// The mutex stays held during the observer's call, so SetCallLogObserver waits for a running call
// to return before it replaces the observer.
void IvrConsole::CallLogged(const StoredCall& call) {
    lc::MutexLock lock(callLogObserverMutex_);
    if (callLogObserver_)
        callLogObserver_->CallLogged(call);
}

void IvrConsole::RecentChanged() {
    lc::MutexLock lock(callLogObserverMutex_);
    if (callLogObserver_)
        callLogObserver_->RecentChanged();
}

void IvrConsole::NewMessagesChanged(int count) {
    // Only a change between none and some reaches the sets: 0 to 1 switches message waiting on, 1
    // to 3 does nothing, 3 to 0 switches it off. The observer below gets each count.
    if (open_ && (count > 0) != calls_.MessageWaiting())
        calls_.SetMessageWaiting(count > 0);
    lc::MutexLock lock(callLogObserverMutex_);
    if (callLogObserver_)
        callLogObserver_->NewMessagesChanged(count);
}

void IvrConsole::StopWorkers() {
    // Cleared before the wake-up, or a woken worker would find it still set and go back to sleep.
    run_ = false;
    calls_.WakeWorkers();
    if (eventWorker_.joinable())
        eventWorker_.join();
    if (promptPlayer_.joinable())
        promptPlayer_.join();
    // The workers are joined by now, so none of their texts can come after the feed's last
    // delivery.
    feedRun_ = false;
    calls_.Texts().Wake();
    if (feed_.joinable())
        feed_.join();
}

void IvrConsole::EventWorkerLoop() {
    // Sleeps only when no event could be run; run_ is tested between events, so a stop does not
    // wait for the queue to empty.
    while (run_)
        if (!calls_.RunNextEvent())
            calls_.WaitForEvents();
}

void IvrConsole::PromptPlayerLoop() {
    while (run_)
        if (!calls_.PlayNext())
            calls_.WaitForPlays();
}

void IvrConsole::ReportDroppedEvents() {
    // DroppedEvents is a running total: with 5 dropped and 2 already reported, the notice says 3.
    if (const uint64_t dropped = calls_.DroppedEvents(); dropped > droppedEventsReported_) {
        calls_.Texts().Notice(std::to_string(dropped - droppedEventsReported_) +
                              " channel events dropped: the call logic fell behind");
        droppedEventsReported_ = dropped;
    }
}

namespace {

// Sleeps until the next 10 ms line of the monotonic clock.
void SleepToNextFrame() {
    constexpr long kFrameNs = 10'000'000, kSecondNs = 1'000'000'000;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Always moves forward: 23,400,000 ns gives 30,000,000, and a time exactly on a line waits for
    // the next one.
    timespec next{now.tv_sec, (now.tv_nsec / kFrameNs + 1) * kFrameNs};
    // 995,000,000 ns rounds up to a full second, which clock_nanosleep rejects in tv_nsec; it
    // becomes 0 ns of the next second.
    if (next.tv_nsec >= kSecondNs) {
        next.tv_nsec -= kSecondNs;
        ++next.tv_sec;
    }
    // The wake-up time is absolute, so going back to sleep after a signal does not lengthen the
    // wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
    }
}

} // namespace

// The observer may block (a standard output nobody reads): only this thread
// waits for it, while the callback's lines pile up in the bounded ring.
// Woken by news, it waits for the next 10 ms line before delivering, so what
// 240 channels say in one frame costs one wake-up and one delivery.
void IvrConsole::FeedLoop() {
    while (feedRun_) {
        ReportDroppedEvents();
        calls_.Texts().WaitForNews();
        // A stop skips the frame wait and goes straight to delivery.
        if (feedRun_)
            SleepToNextFrame();
        calls_.Texts().Deliver();
    }
    // Takes what came in after the loop's last delivery, or all of it when feedRun_ was cleared
    // before the first round.
    calls_.Texts().Deliver();
}

void PrintOpenResult(IvrConsole& console, const std::string& folder) {
    if (!console.IsOpen())
        std::fprintf(stderr, "ivrdesk: the engine did not open (result %u): %s\n",
                     console.Calls().LastResult(), DescribeOpenResult(console.Calls().LastResult()).c_str());
    else if (console.UsablePortCount() == 0)
        std::fprintf(stderr, "ivrdesk: no usable port: the cards list %d ports, none of them FXO or FXS\n",
                     console.PortCount());
    else
        std::fprintf(stdout, "ivrdesk: %d ports open in %s\n", console.PortCount(), folder.c_str());
    // Standard output is buffered when it is a pipe or a file; the flush lets a reader see the
    // line at once.
    std::fflush(stdout);
}

} // namespace ivr
