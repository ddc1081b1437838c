// SPDX-License-Identifier: Apache-2.0
// Caller-ID reception quality: random Bellcore MDMF messages sent with the
// reference library's ADSI transmitter (Bell 202), scaled to a level, with
// white noise at a given SNR, through the mu-law channel, decoded by our FSK
// receiver and by the reference adsi_rx on the same samples, twice: as the
// library sets it up (its FSK receiver ignores a carrier below -30 dBm0) and
// with its carrier cut-off matched to ours (-48 dBm0). A success is a
// message whose number and name both come back exactly. The levels include
// -29 dBm0, just inside the reference's default cut-off, beside -30 on it,
// and -45 dBm0, 3 dB above both cut-offs of the matched set-up, shown
// without a goal.
//
// A second table does the same for ETSI call set-up messages over V.23.
//
// Usage: bench_callerid_quality [messages per cell, default 1000]
// The reference receiver's FSK state is reached for its carrier cut-off.
#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "fsk_callerid_receiver.h"
#include "spandsp_signals.h"

namespace {

using Samples = std::vector<int16_t>;

struct Message {
    std::string number, name;
    Samples burst; // at the transmitter's level
};

// A modem and message standard of the reference transmitter and receiver.
struct Standard {
    const char* title;
    int adsiStandard;
    lc::dsp::FskModem modem;
};

Message RandomMessage(std::mt19937& rng, int standard) {
    Message m;
    const int numberLen = std::uniform_int_distribution<int>(7, 15)(rng);
    const int nameLen = std::uniform_int_distribution<int>(1, 15)(rng);
    for (int i = 0; i < numberLen; ++i)
        m.number += static_cast<char>('0' + rng() % 10);
    for (int i = 0; i < nameLen; ++i)
        m.name += static_cast<char>(i % 5 == 4 ? ' ' : 'A' + rng() % 26);
    char date[9];
    const auto month = static_cast<unsigned>(1 + rng() % 12);
    const auto day = static_cast<unsigned>(1 + rng() % 28);
    const auto hour = static_cast<unsigned>(rng() % 24);
    const auto minute = static_cast<unsigned>(rng() % 60);
    std::snprintf(date, sizeof date, "%02u%02u%02u%02u", month, day, hour, minute);

    // Bellcore MDMF and ETSI call set-up share the type and parameter codes.
    adsi_tx_state_t* tx = adsi_tx_init(nullptr, standard);
    uint8_t msg[256];
    int len = adsi_add_field(tx, msg, -1, CLASS_MDMF_CALLERID, nullptr, 0);
    len = adsi_add_field(tx, msg, len, MCLASS_DATETIME, reinterpret_cast<const uint8_t*>(date), 8);
    len =
        adsi_add_field(tx, msg, len, MCLASS_CALLER_NUMBER, reinterpret_cast<const uint8_t*>(m.number.data()),
                       static_cast<int>(m.number.size()));
    len = adsi_add_field(tx, msg, len, MCLASS_CALLER_NAME, reinterpret_cast<const uint8_t*>(m.name.data()),
                         static_cast<int>(m.name.size()));
    adsi_tx_free(tx);
    lc::test::appendAdsiBurst(m.burst, standard, msg, len);
    return m;
}

double MeanSquare(const Samples& s) {
    double sum = 0;
    std::size_t n = 0;
    for (int16_t v : s) {
        if (v != 0) {
            sum += static_cast<double>(v) * v;
            ++n;
        }
    }
    return n ? sum / static_cast<double>(n) : 0.0;
}

struct Reference {
    const Message* expected = nullptr;
    int standard = ADSI_STANDARD_CLASS;
    bool ok = false;
};

void OnReferenceMessage(void* user, const uint8_t* msg, int len) {
    auto* r = static_cast<Reference*>(user);
    std::string number, name;
    uint8_t type = 0;
    const uint8_t* body = nullptr;
    int fieldLen = 0;
    int pos = -1;
    adsi_rx_state_t* walker = adsi_rx_init(nullptr, r->standard, nullptr, nullptr);
    while ((pos = adsi_next_field(walker, msg, len, pos, &type, &body, &fieldLen)) > 0) {
        if (!body)
            continue;
        if (type == MCLASS_CALLER_NUMBER)
            number.assign(reinterpret_cast<const char*>(body), static_cast<std::size_t>(fieldLen));
        if (type == MCLASS_CALLER_NAME)
            name.assign(reinterpret_cast<const char*>(body), static_cast<std::size_t>(fieldLen));
    }
    adsi_rx_free(walker);
    r->ok = r->ok || (number == r->expected->number && name == r->expected->name);
}

// Runs the reference adsi_rx over s; cutoff, when given, replaces its FSK
// receiver's carrier cut-off (dBm0). True when it decodes m.
bool RunReference(const Message& m, int standard, const Samples& s, const float* cutoff) {
    Reference r{&m, standard, false};
    adsi_rx_state_t* arx = adsi_rx_init(nullptr, standard, &OnReferenceMessage, &r);
    if (cutoff)
        fsk_rx_signal_cutoff(&arx->fskrx, *cutoff);
    for (std::size_t k = 0; k < s.size(); k += 80)
        adsi_rx(arx, s.data() + k, static_cast<int>(std::min<std::size_t>(80, s.size() - k)));
    adsi_rx_free(arx);
    return r.ok;
}

// 0 dBm0 in 16-bit G.711 scale is a mean square of 0.2421 x 32767^2.
constexpr double kZeroDbm0 = 0.2421 * 32767.0 * 32767.0;
constexpr int kLevels[] = {-10, -20, -29, -30, -40, -45};
constexpr int kLowestGoalLevel = -40;
// Our receiver's carrier threshold, given to the reference in the matched column.
constexpr float kMatchedCutoffDbm0 = -48.0f;
constexpr int kSnrs[] = {30, 24, 18, 15, 12, 10, 8, 6};

// Prints one table; returns the number of cells where ours is below the reference.
int RunTable(const Standard& standard, int perCell) {
    std::printf("\n%s success rate, %d random messages per cell, mu-law channel\n", standard.title, perCell);
    std::printf("  %-8s %-7s %10s %12s %12s\n", "level", "SNR", "ours", "ref default", "ref -48 dBm0");
    int missed = 0;
    std::mt19937 rng(12345);
    for (int level : kLevels) {
        for (int snr : kSnrs) {
            int ours = 0, ref = 0, matched = 0;
            awgn_state_t* noise =
                awgn_init_dbm0(nullptr, 7 + level * 100 + snr, static_cast<float>(level - snr));
            for (int i = 0; i < perCell; ++i) {
                const Message m = RandomMessage(rng, standard.adsiStandard);
                const double gain = std::sqrt(kZeroDbm0 * std::pow(10.0, level / 10.0) / MeanSquare(m.burst));
                Samples s(800, 0);
                for (int16_t v : m.burst)
                    s.push_back(static_cast<int16_t>(std::lround(v * gain)));
                s.insert(s.end(), 800, 0);
                for (int16_t& v : s) {
                    const int x = std::clamp(v + awgn(noise), -32768, 32767);
                    v = ulaw_to_linear(linear_to_ulaw(x));
                }

                lc::dsp::FskCallerIdReceiver rx(standard.modem);
                bool got = false;
                for (std::size_t k = 0; k < s.size(); k += 80) {
                    const std::size_t n = std::min<std::size_t>(80, s.size() - k);
                    if (rx.process(std::span<const int16_t>(s.data() + k, n))) {
                        got = got || (rx.message().number == m.number && rx.message().name == m.name);
                    }
                }
                ours += got;

                ref += RunReference(m, standard.adsiStandard, s, nullptr);
                matched += RunReference(m, standard.adsiStandard, s, &kMatchedCutoffDbm0);
            }
            awgn_free(noise);
            const bool fail = level >= kLowestGoalLevel && ours < std::max(ref, matched);
            missed += fail;
            std::printf("  %-8d %-7d %9.1f%% %11.1f%% %11.1f%% %s\n", level, snr, 100.0 * ours / perCell,
                        100.0 * ref / perCell, 100.0 * matched / perCell, fail ? "<-- below reference" : "");
        }
    }
    return missed;
}

} // namespace

int main(int argc, char** argv) {
    const int perCell = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    int missed =
        RunTable({"Bell 202 MDMF (Bellcore)", ADSI_STANDARD_CLASS, lc::dsp::FskModem::Bell202}, perCell);
    missed += RunTable({"V.23 call set-up (ETSI)", ADSI_STANDARD_CLIP, lc::dsp::FskModem::V23}, perCell);
    // The headline names the cells it covers: rows below the lowest goal
    // level are shown, not judged.
    std::printf("\n%s from -10 to %d dBm0 (lower levels are shown without a goal).\n",
                missed ? "Some cells below the better reference set-up"
                       : "At least the better reference set-up in every cell",
                kLowestGoalLevel);
    return 0;
}
