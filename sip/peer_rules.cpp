// SPDX-License-Identifier: Apache-2.0
// peer_rules.cpp: CIDR blocks and the INVITE rate per source.
#include "peer_rules.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <string>

namespace sipcard {

// Judges callers by source address. parse_cidr turns text into a network and mask in host byte
// order, any_contains tests an address against a list of such blocks, and InviteRate::admit keeps
// a token bucket per source, refilled from the time elapsed since its last INVITE.
std::optional<Cidr> parse_cidr(std::string_view text) {
    const size_t slash = text.find('/');
    const std::string address(text.substr(0, slash));
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1)
        return std::nullopt;
    unsigned bits = 32;
    if (slash != std::string_view::npos) {
        const std::string_view b = text.substr(slash + 1);
        const auto [end, ec] = std::from_chars(b.data(), b.data() + b.size(), bits);
        if (ec != std::errc() || end != b.data() + b.size() || bits > 32)
            return std::nullopt;
    }
    // Shifting a 32-bit value by 32 is undefined, so /0 has its own case; /24 gives 0xFFFFFF00.
    const uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
    return Cidr{ntohl(parsed.s_addr) & mask, mask};
}

bool any_contains(const std::vector<Cidr>& blocks, uint32_t address) {
    return std::any_of(blocks.begin(), blocks.end(),
                       [address](const Cidr& c) { return c.contains(address); });
}

bool InviteRate::admit(uint32_t source, uint64_t now_ms) {
    if (buckets_.size() >= kMaxSources && !buckets_.contains(source))
        std::erase_if(buckets_, [&](const auto& b) { return now_ms - b.second.at_ms > 60'000; });
    auto [it, fresh] = buckets_.try_emplace(source, Bucket{burst_, now_ms});
    Bucket& b = it->second;
    if (!fresh) {
        // At a rate of 2, 250 ms add half a token, up to the burst. The difference is unsigned, so
        // now_ms must not run backwards.
        b.tokens = std::min(burst_, b.tokens + rate_ * static_cast<double>(now_ms - b.at_ms) / 1000.0);
        b.at_ms = now_ms;
    }
    if (b.tokens < 1.0)
        return false;
    b.tokens -= 1.0;
    return true;
}

} // namespace sipcard
