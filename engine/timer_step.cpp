// SPDX-License-Identifier: Apache-2.0
#include "timer_step.h"

#include "channel_actions.h"
#include "driver_command.h"
#include "first_report.h"
#include "pending_events.h"

namespace lc::engine {

namespace {

void SendDialRing(TelephonyCore& core, Channel& ch) LC_REQUIRES(core.commandMutex) {
    bool sent = false;
    for (unsigned i = 0; i < kDialEntries; ++i) {
        DialEntry& entry = ch.dialRing[ch.dialReadPosition];
        if (!entry.used)
            break;
        if (!sent && ch.slot.fxo) {
            const uint8_t flags = ch.detectFlags.get();
            ch.detectFlags.set(static_cast<uint8_t>((flags & ~(kDetectReceived | kDetectParked)) |
                                                    ((flags & kDetectReceived) ? kDetectParked : 0)));
        }
        sent = true;
        core.driverCall(false, driver::Dial, ch.slot.card, {entry.request.data() + 1, entry.length - 1u},
                        nullptr);
        entry.used = false;
        ch.dialReadPosition = static_cast<uint8_t>((ch.dialReadPosition + 1) % kDialEntries);
    }
    if (sent && ch.slot.fxo) {
        ch.dialling = true;
        ch.hangupArmed.set(false);
        ch.rearmCountdown.set(kRearmSteps);
    }
}

// CountDown on a countdown that another thread may set meanwhile: a value
// stored by the other thread is kept and does not expire here.
bool ExpireShared(Shared<uint8_t>& countdown) {
    uint8_t value = countdown.get();
    const uint8_t before = value;
    const bool expired = CountDown(value);
    return countdown.replace(before, value) && expired;
}

void FreeFinishedSignal(Channel& ch) {
    std::unique_ptr<std::vector<int16_t>> done;
    {
        MutexLock lock(ch.callerIdOut.lock);
        if (ch.callerIdOut.finished) {
            done = std::move(ch.callerIdOut.signal);
            ch.callerIdOut.finished = false;
        }
    }
}

void StepChannel(TelephonyCore& core, Channel& ch, PendingEvents& events) LC_REQUIRES(core.commandMutex) {
    // 1. First line state report after open.
    if (ch.lineState == LineState::NotReported) {
        ch.lineState = LineState::Idle;
        if (ch.slot.fxo)
            events.add(ch.number, EVT_LINE_STATE, LC_LINE_IDLE);
        else
            events.add(ch.number, EVT_FXS_ONHOOK, 0);
    }
    // 2. Lamp blinking, before a new cadence is set: a cadence set in this
    // step starts counting in the next one.
    if (ch.lampOnCountdown) {
        if (CountDown(ch.lampOnCountdown)) {
            core.portCall(false, driver::LampOff, ch);
            ch.lampOffCountdown = LampCountdown(ch.lampOff);
        }
    } else if (ch.lampOffCountdown) {
        if (CountDown(ch.lampOffCountdown)) {
            core.portCall(false, driver::LampOn, ch);
            ch.lampOnCountdown = LampCountdown(ch.lampOn);
        }
    }
    // 3. Lamp cadence follows the line state, and waiting messages on an idle set.
    const bool waiting = ch.messageWaiting.get();
    if (ch.lineState != ch.lampStateApplied || waiting != ch.lampWaitingApplied) {
        if (ch.lineState == LineState::CardLost)
            SetLamp(core, ch, 2000, 200, false);
        else if (ch.lineState == LineState::Idle && waiting)
            SetLamp(core, ch, 500, 1500, false);
        else if (ch.lineState == LineState::Idle)
            SetLamp(core, ch, 50, 0, false);
        else
            SetLamp(core, ch, 500, 500, false);
        ch.lampStateApplied = ch.lineState;
        ch.lampWaitingApplied = waiting;
    }
    // 4. Ringing.
    if (ch.lineState == LineState::Ringing && CountDown(ch.ringTimer)) {
        ++ch.ringPhase;
        RingCadenceStep(core, ch, false);
    }
    // 5. Dialling.
    if (CountDown(ch.dialCountdown))
        SendDialRing(core, ch);
    // 6. Deferred hook commands. Both guards are counted before either
    // command runs, so a guard that a deferred command restarts is not
    // counted again in this step.
    const bool onHookDue = ch.offHookGuard.step();
    const bool offHookDue = ch.onHookGuard.step();
    if (onHookDue)
        OnHook(core, ch, false);
    if (offHookDue)
        OffHook(core, ch, false);
    // 7. FXS flash window: on-hook longer than the flash maximum.
    if (CountDown(ch.fxsOnHookTimer)) {
        ch.lineState = LineState::Idle;
        ch.toneNumber.set(0);
        events.add(ch.number, EVT_FXS_ONHOOK, 0);
    }
    // 8. Hang-up detector re-arm. The tick may restart this countdown at the
    // same time: its value wins.
    if (ExpireShared(ch.rearmCountdown)) {
        if (!ch.dialling)
            ch.hangupArmed.set(true);
        else if (!ch.hangupArmed.get())
            ch.rearmCountdown.replace(0, kRearmSteps);
    }
    // 9. Mode 2 caller-ID time-out (set by the tick and the signal thread).
    if (ExpireShared(ch.callerIdTimeout)) {
        if (ch.callerIdState.replace(CallerIdState::Receiving, CallerIdState::NumberKept))
            core.portCall(false, driver::FxoOnHook, ch);
        else
            ch.callerIdState.replace(CallerIdState::NumberKept, CallerIdState::Idle);
    }
    FreeFinishedSignal(ch);
}

} // namespace

void RunTimerStep(TelephonyCore& core) {
    PendingEvents events;
    for (auto& channel : core.channels) {
        bool firstReport = false;
        {
            MutexLock lock(core.commandMutex);
            firstReport = channel->firstReportDue;
            StepChannel(core, *channel, events);
        }
        events.raise(core);
        if (firstReport)
            FirstReportRaised(core, *channel);
    }
}

} // namespace lc::engine
