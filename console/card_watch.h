// SPDX-License-Identifier: Apache-2.0
// What the headless host says of lost cards: a warning when a card is lost,
// an error once when it stays lost past a set time, a notice when it is back,
// and the words the service status carries ("card 1 lost since 12:01:02").
// Cards are numbered from 1, as in the console's log lines.
//
// Threads: the main loop only; it reads the console's lost-since times
// (atomics that the engine's signal thread writes).
#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "headless_sinks.h"

namespace ivr {

// A card lost for this long is an error, not only a warning.
inline constexpr std::chrono::seconds kCardLostError{60};

struct CardLine {
    LogPriority priority;
    std::string text; // without the "ivrdesk: " prefix
};

class CardWatch {
  public:
    // `lostSince(card)` is 0 for a card that is up, else when it was lost
    // (system clock, seconds); cards 0 .. slots-1 are watched.
    CardWatch(std::function<std::time_t(unsigned)> lostSince, unsigned slots);

    // The lines to log since the previous call, at `now` (system clock).
    std::vector<CardLine> Poll(std::time_t now);
    // "card 1 lost since 12:01:02 (local time)", cards joined by ", "; empty
    // when every card is up.
    std::string Status() const;

  private:
    struct Seen {
        std::time_t since = 0; // as last polled
        bool errorSaid = false;
    };
    std::function<std::time_t(unsigned)> lostSince_;
    std::vector<Seen> seen_;
};

// "HH:MM:SS" in local time.
std::string ClockTime(std::time_t when);

} // namespace ivr
