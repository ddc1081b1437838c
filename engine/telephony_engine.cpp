// SPDX-License-Identifier: Apache-2.0
#include "telephony_engine.h"

#include <ctime>

#include "card_loss.h"
#include "channel_actions.h"
#include "channel_dsp.h"
#include "command_table.h"
#include "country_table.h"
#include "ctdm_audio_engine.h"
#include "driver_command.h"
#include "engine_error.h"
#include "signal_step.h"
#include "thread_priority.h"
#include "tick.h"
#include "tick_commands.h"
#include "timer_step.h"

namespace lc::engine {

namespace {

// Stands in when the caller asks for a block size below 2.
constexpr int16_t kDefaultBlockSize = 160;
constexpr auto kTickPeriod = std::chrono::milliseconds(3);
constexpr auto kTimerPeriod = std::chrono::milliseconds(50);
constexpr unsigned kOffsetRefreshSteps = 20; // 1 s: the caller-ID stamps' local-time offset

} // namespace

TelephonyEngine::TelephonyEngine(platform::CardSource& source, bool startThreads)
    : source_(source), threads_(startThreads) {}

// A failed open has already undone itself, so only the Open state leaves something to close.
TelephonyEngine::~TelephonyEngine() {
    EngineState s = core_.state.get();
    if (s == EngineState::Open)
        close();
}

// A failed lock leaves nothing to undo; each later failure goes through detach, which also gives
// the lock back.
uint32_t TelephonyEngine::attach() {
    if (uint32_t r = source_.lock())
        return r;
    if (uint32_t r = source_.openCards(kMaxCards, core_.cards)) {
        detach();
        return r;
    }
    if (core_.cards.empty()) {
        detach();
        return LC_ERR_NO_CARD;
    }
    {
        MutexLock lock(core_.commandMutex);
        // One flag per card; the first-report functions treat a card past the end as not held.
        core_.statusHeld.assign(core_.cards.size(), false);
    }
    MutexLock lock(core_.driverMutex);
    core_.lostCards.assign(core_.cards.size(), false);
    core_.audioReady.watch(core_.cards);
    core_.cardsToRead.assign(core_.cards.size(), 1);
    return LC_OK;
}

// Also serves a half-finished attach, so each step must work on empty tables. The watch on the
// cards ends before the cards are destroyed, and the source is unlocked last.
void TelephonyEngine::detach() {
    core_.audioReady.clear();
    core_.cardsToRead.clear();
    core_.cards.clear();
    {
        MutexLock lock(core_.driverMutex);
        core_.lostCards.clear();
    }
    core_.cardEvents.clear();
    core_.map.clear();
    source_.unlock();
}

void TelephonyEngine::queryCards(std::vector<uint8_t>& statuses, std::vector<uint8_t>& capabilities,
                                 std::vector<uint8_t>& portList) {
    for (unsigned card = 0; card < core_.cards.size(); ++card) {
        const unsigned ports = core_.cards[card]->portCount();
        // In place before the information call, since the card may signal status changes from then
        // on.
        core_.cardEvents.push_back(std::make_unique<platform::EventFd>());
        platform::CardInfo info;
        if (!core_.readCardInfo(card, info))
            info.status = driver::CardNoAnswer; // the card keeps its place, all its ports absent
        statuses.push_back(info.status);
        capabilities.push_back(info.capabilities);
        // A card that gave no answer is added too, so card numbers in the map keep matching the
        // indexes of cards, statuses and capabilities.
        core_.map.addCard(ports, {info.types.data(), ports});
        for (unsigned p = 0; p < ports; ++p) {
            const uint8_t type = info.types[p];
            const bool present = type == kPortTypeFxs || type == kPortTypeFxo;
            // Two bytes per port: an FXS, an FXO and an absent port give S, its second byte, O,
            // its second byte, X, 1. The letter is nonzero, so no entry looks like the closing
            // zero pair.
            portList.push_back(type == kPortTypeFxs ? 'S' : type == kPortTypeFxo ? 'O' : 'X');
            portList.push_back(present ? info.second[p] : 1);
        }
    }
}

void TelephonyEngine::createChannels(const std::vector<uint8_t>& capabilities) {
    const CountryRow& country = Country(core_.settings.countryIndex);
    // Created before the loop because each channel keeps a pointer into the block.
    core_.dspBlock.create(core_.map, country.name, core_.settings.blockSize, core_.settings.linearBlocks);
    for (unsigned s = 0; s < core_.map.slotCount(); ++s) {
        auto ch = std::make_unique<Channel>();
        ch->slot = core_.map.slot(s);
        ch->number = core_.map.channelOf(s);
        uint8_t reply[platform::kReplyBytes] = {};
        const uint8_t port = ch->slot.port;
        // The status read here is what the first status change is compared with; when the read
        // fails the channel keeps its initial value.
        if (core_.driverCall(false, driver::StatusOf(ch->slot.fxo), ch->slot.card, {&port, 1}, reply) >= 1)
            ch->status.set(reply[0]);
        ch->cadence.on1.set(country.on1);
        ch->cadence.off1.set(country.off1);
        ch->cadence.on2.set(country.on2);
        ch->cadence.off2.set(country.off2);
        ch->hangupArmed.set(ch->slot.fxo);
        ch->capabilities.set(capabilities[ch->slot.card]);
        ch->dsp = &core_.dspBlock[s];
        ch->audio = std::make_unique<CTDMAudio>();
        audio::SetBlockSize(*ch->audio, core_.settings.blockSize);
        // Channels are pushed in slot order, one per slot, which is what lets the rest of the
        // engine use a slot number as the index into channels.
        core_.channels.push_back(std::move(ch));
    }
}

uint32_t TelephonyEngine::open(LC_EventCallback callback, uintptr_t userData, const OpenSettings* settings) {
    const EngineState s = core_.state.get();
    if (s == EngineState::Opening || s == EngineState::Open || s == EngineState::Closing)
        return LC_ERR_BUSY;
    // Tested before the state changes, so a null settings pointer leaves the engine as it was.
    if (!settings)
        return LC_ERR_BAD_BUFFER;
    // From here a second open gets LC_ERR_BUSY and close waits until the state moves on.
    core_.state.set(EngineState::Opening);
    try {
        return openSteps(callback, userData, *settings);
    } catch (...) {
        // No memory, or a thread that would not start: undo the open, so the
        // engine is closed and may be opened again; the caller gets a code.
        tearDown();
        throw;
    }
}

uint32_t TelephonyEngine::openSteps(LC_EventCallback callback, uintptr_t userData,
                                    const OpenSettings& settings) {
    // Held alone while the tables are built, so control sees either none of them or all; given up
    // before the first event is raised.
    lc::UniqueLock tables(tablesMutex_);
    if (uint32_t r = attach()) {
        core_.state.set(EngineState::Closed);
        return r;
    }
    EngineSettings& es = core_.settings;
    // A country index outside the table falls back to the first row.
    es.countryIndex = settings.country < kCountries.size() ? settings.country : 0;
    es.countryCode = static_cast<uint8_t>(es.countryIndex + 2);
    es.linearBlocks = settings.blockFormat == 0;
    int blockSize = settings.blockSize >= 2 ? settings.blockSize : kDefaultBlockSize;
    // An odd size is rounded down for linear blocks: 161 becomes 160.
    if (es.linearBlocks)
        blockSize &= ~1;
    es.blockSize = static_cast<uint32_t>(blockSize);
    const CountryRow& country = Country(es.countryIndex);
    es.flashMinimum.set(country.flashMinimum);
    es.flashMaximum.set(country.flashMaximum);
    // The middle of the flash range, to the nearest 50 ms with a half rounded down: 100 and 700
    // give 849 / 100 * 50 = 400, a sum of 250 gives 100 and a sum of 251 gives 150.
    es.flashTime.set(static_cast<uint16_t>((country.flashMinimum + country.flashMaximum + 49) / 100 * 50));
    es.callerIdMode.set(LC_CALLERID_FSK);
    es.lineGain.set(1.0f);
    core_.callback = callback;
    core_.userData = userData;
    tzset(); // the caller-ID time reads the local clock; load the zone before any thread runs

    std::vector<uint8_t> statuses, capabilities, portList;
    queryCards(statuses, capabilities, portList);
    // The list carries no length: a zero pair after the last port ends it.
    portList.insert(portList.end(), {0, 0});
    bool anyDown = false;
    for (uint8_t status : statuses)
        anyDown = anyDown || status == driver::CardDown;
    if (anyDown) {
        // The first entry reports the failure whichever card is down.
        statuses[0] = driver::CardDown;
        core_.map.clear(); // no channel objects: every channel answers 8
        // Released before the event, since a command issued from the callback takes tablesMutex_
        // again in control.
        tables.unlock();
        core_.raiseOnChannel(0, EVT_CARD_STATUS, reinterpret_cast<uintptr_t>(statuses.data()));
        // The engine counts as open without channels or threads, so it still needs a close to give
        // the cards back.
        core_.state.set(EngineState::Open);
        return LC_OK;
    }
    createChannels(capabilities);
    tables.unlock();
    portList.push_back(0); // a 0, 0 pair ends the list, so a reader needs no port count
    portList.push_back(0);
    const uint16_t first = core_.map.slotCount() ? core_.map.channelOf(0) : 0;
    // statuses and portList are locals of this call, so the pointers handed out here are good only
    // until it returns.
    core_.raiseOnChannel(first, EVT_CARD_STATUS, reinterpret_cast<uintptr_t>(statuses.data()));
    core_.raiseOnChannel(first, EVT_PORT_LIST, reinterpret_cast<uintptr_t>(portList.data()));
    for (auto& ch : core_.channels)
        core_.raise(*ch, EVT_CHANNEL_AUDIO, reinterpret_cast<uintptr_t>(ch->audio.get()));
    // Must come before the threads start: the signal thread leaves its loop as soon as it finds
    // this flag clear.
    core_.running.set(true);
    RefreshLocalTimeOffset();
    if (threads_)
        startThreads();
    // Set last; until then control answers channel commands with LC_ERR_NOT_OPEN, apart from those
    // allowed in any state.
    core_.state.set(EngineState::Open);
    return LC_OK;
}

void TelephonyEngine::startThreads() {
    {
        MutexLock lock(timerWaitMutex_);
        // An earlier close left this true, and the timer thread would end at once.
        timerStop_ = false;
    }
    timerThread_ = std::thread([this] { timerThread(); });
    signalThread_ = std::thread([this] { signalThread(); });
    // The tick starts last, when the signal thread that takes its posted requests has been
    // started.
    tickTimer_.start(kTickPeriod, [this] { RunTick(core_); });
}

void TelephonyEngine::stopThreads() {
    // The tick goes first, so nothing new is posted while the other threads end.
    tickTimer_.stop();
    core_.running.set(false);
    // The signal thread may be waiting without a time limit; the wake event makes it look at
    // running again.
    core_.wake.signal();
    {
        MutexLock lock(timerWaitMutex_);
        // Changed under the mutex, so the timer thread cannot test the flag, miss the notification
        // and sleep on to its deadline.
        timerStop_ = true;
    }
    timerWake_.notify_all();
    // Not joinable when the engine runs without threads, when a card was down at open, or when the
    // start failed.
    if (timerThread_.joinable())
        timerThread_.join();
    if (signalThread_.joinable())
        signalThread_.join();
}

// Steps on absolute 50 ms deadlines, so the time a step takes (driver calls
// of a slow card) does not stretch the countdowns; a late step skips the
// deadlines it missed rather than running twice.
void TelephonyEngine::timerThread() {
    using Clock = std::chrono::steady_clock;
    auto next = Clock::now();
    unsigned steps = 0;
    lc::UniqueLock lock(timerWaitMutex_);
    while (!timerStop_) {
        // Not held during the step, so stopThreads can set the flag meanwhile.
        lock.unlock();
        RunTimerStep(core_);
        if (++steps % kOffsetRefreshSteps == 0)
            RefreshLocalTimeOffset();
        next += kTimerPeriod;
        const auto now = Clock::now();
        // With next at 50 ms and the step ending at 130 ms, one whole period is skipped and one
        // more added, giving 150 ms: the grid is kept and the deadline lies ahead.
        if (now > next)
            next += (now - next) / kTimerPeriod * kTimerPeriod + kTimerPeriod;
        lock.lock();
        timerWake_.wait_until(lock, next, [this]() LC_REQUIRES(timerWaitMutex_) { return timerStop_; });
    }
}

void TelephonyEngine::signalThread() {
    platform::RequestRealtimeScheduling(); // status changes are handled promptly when granted
    // Card events are not reset here: a status change signalled between the
    // card's information call and this thread's start is still fetched.
    std::vector<int> readable{core_.wake.fd()};
    for (auto& event : core_.cardEvents)
        readable.push_back(event->fd());
    const auto cards = static_cast<unsigned>(core_.cards.size());
    std::vector<int> hangups;
    std::vector<unsigned> hangupCards;
    hangups.reserve(cards);
    hangupCards.reserve(cards);
    // Results for the readable entries come first, then those for the hang-ups; sized for the case
    // that all cards are watched. A plain array, because vector<bool> has no bool pointer to hand
    // out.
    auto ready = std::make_unique<bool[]>(readable.size() + cards);
    auto nextReconnect = std::chrono::steady_clock::now();
    while (core_.running.get()) {
        // Cards that are not lost are watched for a hang-up; while one is
        // lost the wait ends in time to connect to it again.
        hangups.clear();
        hangupCards.clear();
        bool anyLost = false;
        for (unsigned card = 0; card < cards; ++card) {
            const int fd = core_.cards[card]->hangupFd();
            const bool lost = core_.cardLost(card);
            anyLost = anyLost || lost;
            if (!lost && fd >= 0) {
                hangups.push_back(fd);
                // Lost cards leave gaps, so the card is kept beside its descriptor: with card 1 of
                // three lost, entry 1 stands for card 2.
                hangupCards.push_back(card);
            }
        }
        const std::size_t polled = readable.size() + hangups.size();
        if (platform::WaitReadableOrHangup(readable, hangups, anyLost ? kReconnectPeriodMs : -1,
                                           {ready.get(), polled}) < 0)
            break;
        if (ready[0]) {
            // Reset before the requests are sent, so one posted meanwhile wakes the loop again
            // instead of being left in the ring.
            core_.wake.reset();
            core_.sendPosted();
        }
        for (std::size_t i = 1; i < readable.size() && core_.running.get(); ++i) {
            if (!ready[i])
                continue;
            // Reset before the status is read: a change during the handling, or the signal of
            // FirstReportRaised, then sets the event anew.
            core_.cardEvents[i - 1]->reset();
            HandleCardStatus(core_, static_cast<unsigned>(i - 1));
        }
        for (std::size_t i = 0; i < hangups.size() && core_.running.get(); ++i)
            if (ready[readable.size() + i])
                ReportCardLost(core_, hangupCards[i]);
        // Other events can end the wait early, so the time is checked as well. anyLost dates from
        // before the wait: a card reported lost just above is first tried on a later round.
        if (anyLost && std::chrono::steady_clock::now() >= nextReconnect) {
            for (unsigned card = 0; card < cards && core_.running.get(); ++card)
                if (core_.cardLost(card))
                    TryRestoreCard(core_, card);
            // Counted from the end of the attempts, so slow ones do not follow each other without
            // a pause.
            nextReconnect = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReconnectPeriodMs);
        }
    }
}

// Needs the cards still open and the threads stopped. Seized FXO lines are put on-hook and ringing
// FXS ports get the forward line feed before the channels go.
void TelephonyEngine::releaseChannels() {
    for (auto& ch : core_.channels) {
        if (ch->slot.fxo && (ch->status.get() & kStatusOffHook))
            core_.portCall(false, driver::FxoOnHook, *ch);
        else if (!ch->slot.fxo && ch->lineState == LineState::Ringing)
            WriteRegister(core_, *ch, kRegLineFeed, kFeedForward, false);
    }
    // The channels point into dspBlock, so they are destroyed first.
    core_.channels.clear();
    core_.dspBlock.clear();
}

uint32_t TelephonyEngine::close() {
    // An open under way is waited for, then its result decides: a failed one gives
    // LC_ERR_NOT_OPEN.
    while (core_.state.get() == EngineState::Opening)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const EngineState s = core_.state.get();
    if (s == EngineState::NeverOpened || s == EngineState::Closing || s == EngineState::Closed)
        return LC_ERR_NOT_OPEN;
    core_.state.set(EngineState::Closing);
    tearDown();
    return LC_OK;
}

void TelephonyEngine::tearDown() {
    // Joined before tablesMutex_ is taken: a callback on one of these threads may be inside
    // control, waiting for the shared lock, and the join would never end.
    stopThreads();
    // Waits for the commands still running in control, which use the channels freed next.
    lc::UniqueLock tables(tablesMutex_);
    releaseChannels();
    PostedRequest dropped;
    // Both ends of the ring are stopped, so this thread may take from it. Requests left over would
    // otherwise go to the cards of the next open.
    while (core_.posted.take(dropped)) {
    }
    detach();
    core_.state.set(EngineState::Closed);
}

uint32_t TelephonyEngine::control(uint8_t cmd, uint16_t channel, const void* in, uint32_t inLen, void* out,
                                  uint32_t outLen) {
    // Shared, so commands run side by side but not while open or tearDown changes the tables.
    lc::SharedLock tables(tablesMutex_);
    const CommandBuffers io{static_cast<const uint8_t*>(in), inLen, static_cast<uint8_t*>(out), outLen};
    const CommandRule* rule = FindCommand(cmd);
    const uint32_t blockSize = core_.settings.blockSize;
    // Global commands are dispatched before the channel and the state are looked at, so neither
    // can refuse them here.
    if (rule && rule->scope == Scope::Global) {
        if (const uint32_t r = CheckBuffers(*rule, io, blockSize))
            return r;
        return RunGlobalCommand(core_, cmd, io);
    }
    const uint8_t slot = core_.map.resolve(channel);
    if (slot == kNoSlot || slot >= core_.channels.size())
        return LC_ERR_CHANNEL;
    Channel& ch = *core_.channels[slot];
    // These run without the command mutex and before the test for Open.
    if (rule && rule->scope == Scope::AnyState) {
        if (const uint32_t r = CheckBuffers(*rule, io, blockSize))
            return r;
        RunLockFreeCommand(core_, cmd, ch, io);
        return LC_OK;
    }
    if (core_.state.get() != EngineState::Open)
        return LC_ERR_NOT_OPEN;
    // Below 128, bit 4 of the code tells the port type: with it set the channel must be FXS,
    // without it FXO. Code 0x12 on an FXO channel is refused, code 0x02 accepted.
    if (cmd < 128 && ((cmd & 0x10) ? ch.slot.fxo : !ch.slot.fxo))
        return LC_ERR_CHANNEL;
    if (!rule)
        return LC_OK; // a code with no action
    const bool onTick = OnTickThread();
    if (!(onTick && rule->onTick == OnTick::Refused)) // refused at once, whatever its buffers
        if (const uint32_t r = CheckBuffers(*rule, io, blockSize))
            return r;
    // The tick must not wait for commandMutex, so it branches off before the lock.
    if (onTick)
        return RunOnTickThread(core_, *rule, ch, io);
    MutexLock lock(core_.commandMutex);
    RunChannelCommand(core_, cmd, ch, io);
    return LC_OK;
}

} // namespace lc::engine
