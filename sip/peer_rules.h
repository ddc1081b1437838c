// SPDX-License-Identifier: Apache-2.0
// peer_rules.h: which peers may call (IPv4 CIDR blocks) and how many INVITEs
// per second each source may send (a token bucket per source address).
#ifndef SIP_PEER_RULES_H
#define SIP_PEER_RULES_H

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sipcard {

struct Cidr {
    uint32_t network = 0; // host byte order
    uint32_t mask = 0;
    bool contains(uint32_t address) const { return (address & mask) == network; }
};

// "a.b.c.d/n" or "a.b.c.d" (a /32); nullopt when it is not one.
std::optional<Cidr> parse_cidr(std::string_view text);
bool any_contains(const std::vector<Cidr>& blocks, uint32_t address);

// Threads: SIP thread only.
class InviteRate {
  public:
    // per_second: sustained INVITEs per source; burst: how many may come at once.
    InviteRate(double per_second, double burst) : rate_(per_second), burst_(burst) {}
    // Whether an INVITE from `source` at `now_ms` is within its rate (and counts it).
    bool admit(uint32_t source, uint64_t now_ms);

  private:
    struct Bucket {
        double tokens;
        uint64_t at_ms;
    };
    static constexpr size_t kMaxSources = 4096; // beyond: idle buckets are forgotten
    double rate_, burst_;
    std::unordered_map<uint32_t, Bucket> buckets_;
};

} // namespace sipcard

#endif
