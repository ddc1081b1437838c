// SPDX-License-Identifier: Apache-2.0
#include "card_loss.h"

#include <array>

#include "driver_command.h"

namespace lc::engine {

namespace {

// The slots of a card's present ports, in port order.
struct CardSlots {
    std::array<uint8_t, kMapPortsPerCard> slots{};
    unsigned count = 0;
};

CardSlots SlotsOf(const TelephonyCore& core, unsigned card) {
    CardSlots s;
    for (unsigned p = 0; p < core.map.portCount(card); ++p) {
        const uint8_t slot = core.map.slotOf(card, p);
        if (slot != kNoSlot && slot < core.channels.size())
            s.slots[s.count++] = slot;
    }
    return s;
}

// The call on a channel ends with its card: no hook, ring, dial or caller-ID
// state survives, so nothing is sent or reported for it later.
void ForgetCall(Channel& ch) {
    ch.status.set(0);
    ch.lineState = LineState::CardLost;
    ch.ringPhase = ch.ringTimer = 0;
    ch.offHookGuard = ch.onHookGuard = HookGuard{};
    ch.dialCountdown = 0;
    for (DialEntry& entry : ch.dialRing)
        entry.used = false;
    if (ch.dialling) {
        const uint8_t flags = ch.detectFlags.get();
        ch.detectFlags.set(static_cast<uint8_t>((flags & ~(kDetectReceived | kDetectParked)) |
                                                ((flags & kDetectParked) ? kDetectReceived : 0)));
        ch.dialling = false;
    }
    ch.flashPending.set(false);
    ch.fxsOnHookTimer = 0;
    ch.toneNumber.set(0);
    ch.callerIdState.set(CallerIdState::Idle);
    ch.callerIdTimeout.set(0);
    ch.callerIdHeld = false;
}

// The card information lists the port types the channel map was built from.
bool SamePorts(const TelephonyCore& core, unsigned card, const platform::CardInfo& info) {
    if (info.status != driver::CardWorking)
        return false;
    for (unsigned p = 0; p < core.map.portCount(card); ++p) {
        const uint8_t slot = core.map.slotOf(card, p);
        const uint8_t type = info.types[p];
        const bool present = type == kPortTypeFxs || type == kPortTypeFxo;
        if (present != (slot != kNoSlot) || (present && core.map.slot(slot).fxo != (type == kPortTypeFxo)))
            return false;
    }
    return true;
}

void SetLost(TelephonyCore& core, unsigned card, bool lost) {
    MutexLock lock(core.driverMutex);
    core.lostCards[card] = lost;
}

void RaiseOnCard(const TelephonyCore& core, const CardSlots& s, uint16_t code, unsigned card) {
    for (unsigned i = 0; i < s.count; ++i)
        core.raise(*core.channels[s.slots[i]], code, card);
}

} // namespace

void ReportCardLost(TelephonyCore& core, unsigned card) {
    SetLost(core, card, true);
    const CardSlots s = SlotsOf(core, card);
    {
        MutexLock lock(core.commandMutex);
        for (unsigned i = 0; i < s.count; ++i)
            ForgetCall(*core.channels[s.slots[i]]);
    }
    RaiseOnCard(core, s, EVT_CARD_LOST, card);
}

bool TryRestoreCard(TelephonyCore& core, unsigned card) {
    {
        MutexLock lock(core.driverMutex);
        if (!core.cards[card]->reconnect())
            return false;
        core.audioReady.rearm(card, core.cards[card]->audioFd());
        core.lostCards[card] = false;
    }
    platform::CardInfo info;
    if (!core.readCardInfo(card, info) || !SamePorts(core, card, info)) {
        SetLost(core, card, true);
        return false;
    }
    const CardSlots s = SlotsOf(core, card);
    {
        MutexLock lock(core.commandMutex);
        for (unsigned i = 0; i < s.count; ++i) {
            Channel& ch = *core.channels[s.slots[i]];
            uint8_t status[platform::kReplyBytes] = {};
            if (core.portCall(false, driver::StatusOf(ch.slot.fxo), ch, status) >= 1)
                ch.status.set(status[0]);
            ch.lineState = LineState::NotReported; // the timer thread reports it as after open
            ch.firstReportDue = true;
            ch.capabilities.set(info.capabilities); // a driver that comes back may know more, or less
        }
    }
    RaiseOnCard(core, s, EVT_CARD_BACK, card);
    return true;
}

} // namespace lc::engine
