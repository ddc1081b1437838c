// SPDX-License-Identifier: Apache-2.0
// The signal thread's work when a card's status event fires: ask the card
// which port changed (driver command 7), read that port's status and turn it
// into line states, flash and dial-done events and the caller-ID states.
// Holds the command mutex while it works; raises events after releasing it.
// Signal thread (or a test) only.
#pragma once

#include "engine_core.h"

namespace lc::engine {

void HandleCardStatus(TelephonyCore& core, unsigned card);

} // namespace lc::engine
