// SPDX-License-Identifier: Apache-2.0
#include "channel_actions.h"

#include "driver_command.h"

namespace lc::engine {

namespace {
constexpr unsigned kStepMs = 50; // one timer step
}

// A blink time under 50 ms arrives as 0 steps and counts as one, so 0 and 1 both give 2, and 4
// gives 5.
uint16_t LampCountdown(uint16_t steps) {
    return static_cast<uint16_t>(std::max<uint16_t>(steps, 1) + 1);
}

uint16_t HookGuardSteps(const TelephonyCore& core) {
    return static_cast<uint16_t>(core.settings.flashMaximum.get() / kStepMs + 2u);
}

uint16_t FlashSteps(const TelephonyCore& core) {
    const unsigned ms = std::max(core.settings.flashTime.get(), core.settings.flashMinimum.get());
    const unsigned maximum = core.settings.flashMaximum.get();
    // Rounds up and adds a step because the first one may come at once: 100 ms gives 3 steps,
    // which hold the line for 100 to 150 ms.
    const unsigned holdingTheTime = (ms + kStepMs - 1) / kStepMs + 1;
    // The test keeps the unsigned subtraction from wrapping. With a maximum of 160 ms this gives
    // 2, which beats the 3 steps of a 100 ms flash.
    const unsigned withinTheMaximum = maximum > kFlashMarginMs ? (maximum - kFlashMarginMs) / kStepMs : 0;
    // Never 0: HookGuard::step() ignores a countdown of 0, so the deferred off-hook would not come
    // and the line would stay on-hook.
    return static_cast<uint16_t>(std::max(1u, std::min(holdingTheTime, withinTheMaximum)));
}

void OnHook(TelephonyCore& core, Channel& channel, bool fromApplication) {
    // When step() reports the deferred on-hook due, the countdown is 0 and the flag clear, so a
    // call made then passes this test and reaches the driver.
    if (channel.offHookGuard.guarding()) {
        channel.offHookGuard.deferred = true; // issued when the guard time ends
        return;
    }
    core.portCall(fromApplication, driver::FxoOnHook, channel);
    // Cancels the wait that OffHook started.
    channel.dialCountdown = 0;
    channel.onHookGuard = {HookGuardSteps(core), false};
}

void OffHook(TelephonyCore& core, Channel& channel, bool fromApplication) {
    if (channel.onHookGuard.guarding()) {
        channel.onHookGuard.deferred = true;
        return;
    }
    channel.rxSilence.set(0);
    channel.txSilence.set(0);
    core.portCall(fromApplication, driver::FxoOffHook, channel);
    // Entries queued before this off-hook must not be carried into the new call; dialReadPosition
    // stays where it is.
    for (DialEntry& entry : channel.dialRing)
        entry.used = false;
    // 20 steps of 50 ms, 1 s.
    channel.dialCountdown = 20;
    channel.offHookGuard = {HookGuardSteps(core), false};
}

void Flash(TelephonyCore& core, Channel& channel, bool fromApplication) {
    core.portCall(fromApplication, driver::FxoOnHook, channel);
    // Deferred from the start, so the countdown runs to the off-hook instead of guarding: loaded
    // with 3, step() returns true on the third step.
    channel.onHookGuard = {FlashSteps(core), true};
}

void SetLamp(TelephonyCore& core, Channel& channel, uint16_t onMs, uint16_t offMs, bool fromApplication) {
    channel.lampOn = static_cast<uint16_t>(onMs / 50);
    channel.lampOff = static_cast<uint16_t>(offMs / 50);
    // Ends an earlier blink; both stay 0 when the lamp is steadily on or off.
    channel.lampOnCountdown = channel.lampOffCountdown = 0;
    // Tested first, so 0/0 lights the lamp steadily.
    if (offMs == 0) {
        core.portCall(fromApplication, driver::LampOn, channel);
    } else if (onMs == 0) {
        core.portCall(fromApplication, driver::LampOff, channel);
    } else {
        core.portCall(fromApplication, driver::LampOn, channel);
        // A blink begins with its lit part: 2000/200 ms gives lampOn 40, lampOff 4 and a first
        // countdown of 41.
        channel.lampOnCountdown = LampCountdown(channel.lampOn);
    }
}

void WriteRegister(TelephonyCore& core, const Channel& channel, uint8_t reg, uint8_t value,
                   bool fromApplication) {
    const uint8_t args[3] = {channel.slot.port, reg, value};
    core.driverCall(fromApplication, driver::RegisterWrite, channel.slot.card, args, nullptr);
}

// Acts on the current phase and loads its duration into ringTimer. It changes ringPhase only to
// restart the cadence (7) or to return to the second ring (3).
void RingCadenceStep(TelephonyCore& core, Channel& channel, bool fromApplication) {
    if (channel.status.get() & kStatusOffHook) {
        channel.ringTimer = 0;
        return;
    }
    const RingCadence& c = channel.cadence;
    auto ring = [&](uint16_t ms) {
        WriteRegister(core, channel, kRegLineFeed, kFeedRing, fromApplication);
        channel.ringTimer = ms / 50u;
    };
    auto forward = [&](uint16_t ms) {
        WriteRegister(core, channel, kRegLineFeed, kFeedForward, fromApplication);
        channel.ringTimer = ms / 50u;
    };
    // A later ring of the cadence; an unused one (0 ms) starts the cadence over.
    auto ringOrRestart = [&](uint16_t ms) {
        if (ms == 0) {
            // Phase 7 rather than 0, because the pause after it is then phase 8, which has no
            // caller-ID play-out: that follows only the first ring.
            channel.ringPhase = 7;
            ring(c.on1.get());
        } else {
            ring(ms);
        }
    };
    switch (channel.ringPhase) {
    case 0:
    case 7:
        ring(c.on1.get());
        break;
    case 1:
        WriteRegister(core, channel, kRegLineFeed, kFeedOnHookTransmission, fromApplication);
        // 500 ms, taken off the first pause again in phase 2.
        channel.ringTimer = 10;
        break;
    case 2: {
        bool start;
        {
            CallerIdPlayout& out = channel.callerIdOut;
            MutexLock lock(out.lock);
            // A signal the tick has used up may still be waiting to be freed; it must not be
            // played again.
            start = out.signal && !out.finished;
            if (start) {
                out.position = 0;
                out.playing = true;
            }
        }
        if (start)
            core.portCall(fromApplication, driver::CallerIdStart, channel);
        const unsigned off1 = c.off1.get() / 50u;
        // With the 10 steps of phase 1 this makes up off1: 4000 ms is 80 steps, so 70 remain. A
        // short off1 is stretched to 40 steps (2 s) in all, leaving room for the signal.
        channel.ringTimer = off1 > 40 ? off1 - 10 : 30;
        break;
    }
    case 3:
        ringOrRestart(c.on2.get());
        break;
    case 4:
        forward(c.off2.get());
        break;
    case 5:
        ringOrRestart(c.on3.get());
        break;
    case 6:
        forward(c.off3.get());
        break;
    case 8:
        forward(c.off1.get());
        break;
    default: // 9: back to the second ring of the cadence
        channel.ringPhase = 3;
        // Recurses once at most, since phase 3 does not lead back here.
        RingCadenceStep(core, channel, fromApplication);
        break;
    }
}

} // namespace lc::engine
