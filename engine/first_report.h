// SPDX-License-Identifier: Apache-2.0
// Order of a channel's first line state against the signal thread: the timer
// thread raises the first report (after open or the card's return) after it
// has released the command mutex, so a ring the signal thread handled
// meanwhile could reach the application before the idle state that came
// first, and end the call it starts. The signal thread therefore holds a
// card's status changes back until every channel of that card has had its
// first report raised; the timer thread then signals the card's status
// eventfd, and the change is read from the card as usual.
#pragma once

#include "engine_core.h"

namespace lc::engine {

// Signal thread: true when a first report of the card is still due; the
// card's status is then left unread until FirstReportRaised signals it.
bool HoldStatusForFirstReports(TelephonyCore& core, unsigned card) LC_REQUIRES(core.commandMutex);

// Timer thread, after its first step on the channel (after open or the
// card's return) has raised the events of that step.
void FirstReportRaised(TelephonyCore& core, Channel& channel) LC_EXCLUDES(core.commandMutex);

} // namespace lc::engine
