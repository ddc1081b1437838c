// SPDX-License-Identifier: Apache-2.0
// test_decoders.h: spandsp receivers used by the simulator tests to check the
// simulator's signals from the far side, as a real set or exchange would.
#ifndef SIM_TEST_DECODERS_H
#define SIM_TEST_DECODERS_H

#include <spandsp.h>

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace simtest {

// Decodes caller-ID messages of one ADSI standard; fields by type.
struct AdsiCapture {
    explicit AdsiCapture(int standard) : rx(adsi_rx_init(nullptr, standard, &AdsiCapture::put, this)) {}
    ~AdsiCapture() { adsi_rx_free(rx); }
    AdsiCapture(const AdsiCapture&) = delete;
    AdsiCapture& operator=(const AdsiCapture&) = delete;

    void feed(std::span<const int16_t> samples) {
        adsi_rx(rx, samples.data(), static_cast<int>(samples.size()));
    }
    std::string field(uint8_t type) const {
        for (const auto& [t, text] : fields)
            if (t == type)
                return text;
        return "<none>";
    }

    static void put(void* self_ptr, const uint8_t* msg, int len) {
        auto* self = static_cast<AdsiCapture*>(self_ptr);
        ++self->messages;
        int pos = -1;
        uint8_t type = 0;
        const uint8_t* body = nullptr;
        int body_len = 0;
        while ((pos = adsi_next_field(self->rx, msg, len, pos, &type, &body, &body_len)) > 0) {
            if (body == nullptr)
                self->message_type = type;
            else
                self->fields.emplace_back(
                    type, std::string(reinterpret_cast<const char*>(body), static_cast<size_t>(body_len)));
        }
    }

    adsi_rx_state_t* rx;
    int messages = 0;
    int message_type = -1;
    std::vector<std::pair<uint8_t, std::string>> fields;
};

// Collects DTMF keys.
struct DtmfCapture {
    DtmfCapture() : rx(dtmf_rx_init(nullptr, &DtmfCapture::put, this)) {}
    ~DtmfCapture() { dtmf_rx_free(rx); }
    DtmfCapture(const DtmfCapture&) = delete;
    DtmfCapture& operator=(const DtmfCapture&) = delete;
    void feed(std::span<const int16_t> samples) {
        dtmf_rx(rx, samples.data(), static_cast<int>(samples.size()));
    }
    static void put(void* self, const char* digits, int len) {
        static_cast<DtmfCapture*>(self)->keys.append(digits, static_cast<size_t>(len));
    }
    dtmf_rx_state_t* rx;
    std::string keys;
};

// Passes samples through G.711 mu-law as the card does.
inline std::vector<int16_t> through_ulaw(std::span<const int16_t> in) {
    std::vector<int16_t> out;
    out.reserve(in.size());
    for (int16_t s : in)
        out.push_back(ulaw_to_linear(linear_to_ulaw(s)));
    return out;
}

// Power of one frequency in a block relative to the block's total power (0-1).
inline double tone_share(std::span<const int16_t> x, double hz) {
    double re = 0, im = 0, total = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double w = 2 * 3.14159265358979 * hz * static_cast<double>(i) / 8000.0;
        re += x[i] * std::cos(w);
        im += x[i] * std::sin(w);
        total += static_cast<double>(x[i]) * x[i];
    }
    if (total <= 0)
        return 0;
    return 2 * (re * re + im * im) / (static_cast<double>(x.size()) * total);
}

inline double rms(std::span<const int16_t> x) {
    double sum = 0;
    for (int16_t s : x)
        sum += static_cast<double>(s) * s;
    return x.empty() ? 0 : std::sqrt(sum / static_cast<double>(x.size()));
}

} // namespace simtest

#endif
