// SPDX-License-Identifier: Apache-2.0
#include "signal_step.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "debug_output.h"
#include "driver_command.h"
#include "first_report.h"
#include "pending_events.h"

namespace lc::engine {

namespace {

void FxsStatus(TelephonyCore& core, Channel& ch, uint8_t status, PendingEvents& events)
    LC_REQUIRES(core.commandMutex) {
    if (status & kStatusIgnore)
        return;
    const uint8_t previous = ch.status.get();
    const unsigned flashMaxUnits = core.settings.flashMaximum.get() / 50u;
    if (!(previous & kStatusOffHook) && (status & kStatusOffHook)) {
        if (ch.fxsOnHookTimer) {
            const unsigned lasted = flashMaxUnits > ch.fxsOnHookTimer ? flashMaxUnits - ch.fxsOnHookTimer : 0;
            ch.fxsOnHookTimer = 0;
            if (lasted > (core.settings.flashMinimum.get() + 49u) / 50u)
                events.add(ch.number, EVT_FLASH, 0);
        } else {
            ch.lineState = LineState::OffHook;
            events.add(ch.number, EVT_FXS_OFFHOOK, 0);
        }
    } else if ((previous & kStatusOffHook) && !(status & kStatusOffHook)) {
        ch.fxsOnHookTimer = static_cast<uint8_t>(std::min(flashMaxUnits, 255u));
    }
    ch.status.set(status);
}

// Driver command 20 on a card with early caller ID: the pending record waits
// in the channel for the ring. A malformed record is refused and the ring
// then goes to the engine's own caller-ID reception as on any card.
void ReadEarlyCallerId(TelephonyCore& core, Channel& ch) LC_REQUIRES(core.commandMutex) {
    uint8_t reply[platform::kReplyBytes] = {};
    const int count = core.portCall(false, driver::CallerIdRead, ch, reply);
    if (count < 0)
        return;
    platform::EarlyCallerId record;
    const auto bytes = std::min<std::size_t>(static_cast<std::size_t>(count), sizeof reply);
    switch (platform::ParseEarlyCallerId({reply, bytes}, record)) {
    case platform::CallerIdReply::Record:
        ch.heldCallerId = record;
        ch.callerIdHeld = true;
        break;
    case platform::CallerIdReply::Refused:
        platform::DebugLine("ERROR: caller-ID record of card %u port %u refused.", ch.slot.card,
                            ch.slot.port);
        break;
    case platform::CallerIdReply::None:
        break;
    }
}

// Event 5 from a held record; withheld and unavailable callers have empty
// fields, as an FSK message's absence codes give.
void RaiseHeldCallerId(TelephonyCore& core, Channel& ch, PendingEvents& events)
    LC_REQUIRES(core.commandMutex) {
    CallerIdRecord record{};
    std::memcpy(record.number, ch.heldCallerId.number.data(), ch.heldCallerId.number.size());
    std::memcpy(record.name, ch.heldCallerId.name.data(), ch.heldCallerId.name.size());
    core.localTime(record.time);
    ch.callerIdHeld = false;
    events.addCallerId(ch.number, record);
}

void FxoCallerIdStates(TelephonyCore& core, Channel& ch, uint8_t status) LC_REQUIRES(core.commandMutex) {
    using enum CallerIdState;
    const bool ring = status & kStatusRing;
    if (ring && ch.callerIdHeld) {
        // The card's record stands for this ring: reception does not start,
        // or ends before it reports (the tick reports only while receiving,
        // and in mode 2 seizes the line only after the first ring).
        const CallerIdState receiving =
            core.settings.callerIdMode.get() == LC_CALLERID_OFFHOOK_FSK ? FirstRing : Receiving;
        if (!ch.callerIdState.replace(Idle, Reported))
            ch.callerIdState.replace(receiving, Reported);
        return;
    }
    if (core.settings.callerIdMode.get() == LC_CALLERID_OFFHOOK_FSK) {
        if (ring && ch.callerIdState.replace(Idle, FirstRing))
            ch.callerIdTimeout.set(kCallerIdRingWaitSteps);
        else if (ring)
            ch.callerIdState.replace(NumberKept, RingAfterNumber);
        else
            ch.callerIdState.replace(Reported, Idle); // the call was reported: ready for the next one
        return;
    }
    if (!ring) {
        ch.callerIdState.set(Idle);
    } else if (ch.callerIdState.get() == Idle) {
        ch.callerIdFrames.set(0);
        ch.callerIdLastKey.set(0);
        ch.callerIdState.set(Receiving);
    }
}

void FxoStatus(TelephonyCore& core, Channel& ch, uint8_t status, PendingEvents& events)
    LC_REQUIRES(core.commandMutex) {
    // While the engine holds the line off-hook to receive mode 2 caller ID,
    // the line's off-hook status is its own doing: not stored, not reported.
    if (core.settings.callerIdMode.get() == LC_CALLERID_OFFHOOK_FSK &&
        ch.callerIdState.get() == CallerIdState::Receiving && (status & kStatusOffHook))
        return;
    const uint8_t capabilities = ch.capabilities.get();
    if ((capabilities & LC_CAP_EARLY_CALLER_ID) && (status & kStatusCallerId))
        ReadEarlyCallerId(core, ch);
    FxoCallerIdStates(core, ch, status);

    const uint8_t previous = ch.status.get();
    const bool wasOff = previous & kStatusOffHook, isOff = status & kStatusOffHook;
    const bool wasRing = previous & kStatusRing, isRing = status & kStatusRing;
    std::optional<LineState> report;
    if (!wasOff && isOff) {
        if (ch.flashPending.exchange(false))
            events.add(ch.number, EVT_FLASH, 0);
        else
            report = LineState::OffHook;
    } else if (wasOff && !isOff) {
        if (ch.onHookGuard.deferred) // a flash (or a deferred off-hook) is under way
            ch.flashPending.set(true);
        else
            report = LineState::Idle;
    } else if (!isOff && isRing && !wasRing) {
        report = LineState::Ringing;
    } else if (wasRing && !isRing) {
        report = isOff ? LineState::OffHook : LineState::Idle;
    }
    if (isOff && (previous & kStatusDialling) && !(status & kStatusDialling) && ch.dialling) {
        ch.dialling = false;
        const uint8_t flags = ch.detectFlags.get();
        ch.detectFlags.set(static_cast<uint8_t>((flags & ~(kDetectReceived | kDetectParked)) |
                                                ((flags & kDetectParked) ? kDetectReceived : 0)));
        events.addDialDone(ch.number, ch.lastDialString);
    }
    ch.status.set(status);
    if (report) {
        ch.lineState = *report;
        events.add(ch.number, EVT_LINE_STATE, static_cast<uintptr_t>(*report));
    }
    if (ch.callerIdHeld && isOff)
        ch.callerIdHeld = false; // the line was seized, not rung: the record is stale
    else if (ch.callerIdHeld && isRing)
        RaiseHeldCallerId(core, ch, events);
    // The far end cleared: released at once, as the tick does on a busy tone.
    const bool cleared = (status & kStatusFarEnd) && !(previous & kStatusFarEnd);
    if ((capabilities & LC_CAP_FAR_END_CLEARED) && isOff && cleared) {
        core.portCall(false, driver::FxoOnHook, ch);
        events.add(ch.number, EVT_TONE, LC_TONE_BUSY);
    }
}

} // namespace

void HandleCardStatus(TelephonyCore& core, unsigned card) {
    PendingEvents events;
    {
        MutexLock lock(core.commandMutex);
        if (HoldStatusForFirstReports(core, card))
            return;
        const unsigned ports = core.map.portCount(card);
        uint8_t reply[platform::kReplyBytes] = {};
        const uint8_t zero = 0;
        if (core.driverCall(false, driver::ChangedPort, card, {&zero, 1}, reply) < 1)
            return;
        const uint8_t port = reply[0];
        if (port >= ports) {
            const uint8_t ack = static_cast<uint8_t>(port - ports);
            core.driverCall(false, driver::AckPort, card, {&ack, 1}, nullptr);
            return;
        }
        const uint8_t slot = core.map.slotOf(card, port);
        if (slot == kNoSlot || slot >= core.channels.size())
            return;
        Channel& ch = *core.channels[slot];
        uint8_t status[platform::kReplyBytes] = {};
        if (core.portCall(false, driver::StatusOf(ch.slot.fxo), ch, status) < 1)
            return;
        if (ch.slot.fxo)
            FxoStatus(core, ch, status[0], events);
        else
            FxsStatus(core, ch, status[0], events);
    }
    events.raise(core);
}

} // namespace lc::engine
