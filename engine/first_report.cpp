// SPDX-License-Identifier: Apache-2.0
#include "first_report.h"

namespace lc::engine {

namespace {

bool FirstReportDue(TelephonyCore& core, unsigned card) LC_REQUIRES(core.commandMutex) {
    for (unsigned port = 0; port < core.map.portCount(card); ++port) {
        const uint8_t slot = core.map.slotOf(card, port);
        if (slot != kNoSlot && slot < core.channels.size() && core.channels[slot]->firstReportDue)
            return true;
    }
    return false;
}

} // namespace

bool HoldStatusForFirstReports(TelephonyCore& core, unsigned card) {
    if (card >= core.statusHeld.size() || !FirstReportDue(core, card))
        return false;
    // Set under the same hold of the mutex as the test, so the last first report cannot slip
    // between the two and leave the card unsignalled.
    core.statusHeld[card] = true;
    return true;
}

void FirstReportRaised(TelephonyCore& core, Channel& channel) {
    const unsigned card = channel.slot.card;
    MutexLock lock(core.commandMutex);
    channel.firstReportDue = false;
    // With two reports still due, the first call returns here and the second releases the card.
    if (card >= core.statusHeld.size() || !core.statusHeld[card] || FirstReportDue(core, card))
        return;
    core.statusHeld[card] = false;
    // A new signal is needed because the signal thread reset the event before it held the status.
    core.cardEvents[card]->signal();
}

} // namespace lc::engine
