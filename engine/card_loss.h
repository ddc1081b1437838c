// SPDX-License-Identifier: Apache-2.0
// A card whose driver went away and came back (EVT_CARD_LOST, EVT_CARD_BACK
// in linecard.h). Signal thread (or a test) only: it is the only writer of
// TelephonyCore::lostCards. Each function takes the driver mutex, then the
// command mutex, one after the other, and raises its events after releasing
// both.
#pragma once

#include "engine_core.h"

namespace lc::engine {

// How often a lost card is asked to connect again.
inline constexpr int kReconnectPeriodMs = 500;

// Marks the card lost, forgets the calls of its channels and raises
// EVT_CARD_LOST on each of them.
void ReportCardLost(TelephonyCore& core, unsigned card);

// Connects to a lost card again and asks for its card information; when the
// card answers with the ports it had at open, reads each port's status,
// raises EVT_CARD_BACK on each channel and returns true. Otherwise the card
// stays lost.
bool TryRestoreCard(TelephonyCore& core, unsigned card);

} // namespace lc::engine
