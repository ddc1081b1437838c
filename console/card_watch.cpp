// SPDX-License-Identifier: Apache-2.0
#include "card_watch.h"

namespace ivr {

std::string ClockTime(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

CardWatch::CardWatch(std::function<std::time_t(unsigned)> lostSince, unsigned slots)
    : lostSince_(std::move(lostSince)), seen_(slots) {}

std::vector<CardLine> CardWatch::Poll(std::time_t now) {
    std::vector<CardLine> lines;
    for (unsigned card = 0; card < seen_.size(); ++card) {
        Seen& seen = seen_[card];
        const std::time_t since = lostSince_(card);
        const std::string name = "card " + std::to_string(card + 1);
        if (since != seen.since) {
            if (seen.since != 0)
                lines.push_back(
                    {LogPriority::Notice, name + " back after " + std::to_string(now - seen.since) + " s"});
            if (since != 0)
                lines.push_back({LogPriority::Warning,
                                 name + " lost at " + ClockTime(since) + ": its lines are out of service"});
            seen = {since, false};
        }
        if (since != 0 && !seen.errorSaid && now - since >= kCardLostError.count()) {
            seen.errorSaid = true;
            lines.push_back({LogPriority::Error, name + " still lost after " + std::to_string(now - since) +
                                                     " s: is its driver (linecard-sim) running?"});
        }
    }
    return lines;
}

std::string CardWatch::Status() const {
    std::string text;
    for (unsigned card = 0; card < seen_.size(); ++card)
        if (seen_[card].since != 0)
            text += (text.empty() ? "" : ", ") + std::string("card ") + std::to_string(card + 1) +
                    " lost since " + ClockTime(seen_[card].since);
    return text;
}

} // namespace ivr
