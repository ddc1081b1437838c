// SPDX-License-Identifier: Apache-2.0
// Card audio messages carrying DTMF keys on every port alike, for the
// benchmarks that drive the engine with a paced card. Benchmark code only.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include <spandsp.h>

namespace bench {

// `keys` at -10 dBm0, 50 ms on and 50 ms off, as messages of `ports` x
// `frameBytes` mu-law bytes in the card's column layout (byte k of every port,
// then byte k + 1).
inline std::vector<std::vector<uint8_t>> DtmfCardMessages(const char* keys, unsigned ports,
                                                          unsigned frameBytes) {
    dtmf_tx_state_t* tx = dtmf_tx_init(nullptr);
    dtmf_tx_set_level(tx, -10, 0);
    dtmf_tx_set_timing(tx, 50, 50);
    dtmf_tx_put(tx, keys, -1);
    std::vector<int16_t> samples;
    int16_t buffer[160];
    int n;
    while ((n = dtmf_tx(tx, buffer, 160)) > 0)
        samples.insert(samples.end(), buffer, buffer + n);
    dtmf_tx_free(tx);
    std::vector<std::vector<uint8_t>> messages;
    for (std::size_t i = 0; i + frameBytes <= samples.size(); i += frameBytes) {
        std::vector<uint8_t> m(ports * frameBytes);
        for (unsigned k = 0; k < frameBytes; ++k)
            std::memset(&m[k * ports], linear_to_ulaw(samples[i + k]), ports);
        messages.push_back(std::move(m));
    }
    return messages;
}

} // namespace bench
