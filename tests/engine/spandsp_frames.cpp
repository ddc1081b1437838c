// SPDX-License-Identifier: Apache-2.0
#include "spandsp_frames.h"

#include "../support/spandsp_signals.h"

#include <algorithm>

extern "C" {
#include <spandsp.h>
}

namespace lc::test {

Samples DtmfKeys(const std::string& keys) {
    dtmf_tx_state_t* tx = dtmf_tx_init(nullptr);
    dtmf_tx_set_level(tx, -10, 0);
    dtmf_tx_set_timing(tx, 50, 50);
    dtmf_tx_put(tx, keys.c_str(), static_cast<int>(keys.size()));
    Samples out;
    int16_t buffer[160];
    int n;
    while ((n = dtmf_tx(tx, buffer, 160)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    dtmf_tx_free(tx);
    return out;
}

Samples CallerIdBurst(int standard, const std::string& number, const std::string& name) {
    adsi_tx_state_t* tx = adsi_tx_init(nullptr, standard);
    uint8_t msg[256];
    int len;
    auto field = [&](uint8_t type, const std::string& text) {
        len = adsi_add_field(tx, msg, len, type, reinterpret_cast<const uint8_t*>(text.data()),
                             static_cast<int>(text.size()));
    };
    if (standard == ADSI_STANDARD_JCLIP) {
        len = adsi_add_field(tx, msg, -1, JCLIP_MDMF_CALLERID, nullptr, 0);
        field(JCLIP_CALLER_NUMBER, number);
    } else if (standard == ADSI_STANDARD_CLIP) {
        len = adsi_add_field(tx, msg, -1, CLIP_MDMF_CALLERID, nullptr, 0);
        field(CLIP_DATETIME, "01020304");
        field(CLIP_CALLER_NUMBER, number);
        field(CLIP_CALLER_NAME, name);
    } else {
        len = adsi_add_field(tx, msg, -1, CLASS_MDMF_CALLERID, nullptr, 0);
        field(MCLASS_DATETIME, "01020304");
        field(MCLASS_CALLER_NUMBER, number);
        field(MCLASS_CALLER_NAME, name);
    }
    adsi_tx_free(tx);
    Samples out = Silence(800);
    appendAdsiBurst(out, standard, msg, len);
    Samples tail = Silence(1600);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

Samples Silence(std::size_t samples) {
    return Samples(samples, 0);
}

Samples CadencedTone(int f1, int f2, int level, int onMs, int offMs, int ms) {
    tone_gen_descriptor_t* desc =
        tone_gen_descriptor_init(nullptr, f1, level, f2, level, onMs, offMs, 0, 0, 1);
    tone_gen_state_t* gen = tone_gen_init(nullptr, desc);
    Samples out(static_cast<std::size_t>(ms) * 8);
    tone_gen(gen, out.data(), static_cast<int>(out.size()));
    tone_gen_free(gen);
    tone_gen_descriptor_free(desc);
    return out;
}

Frames ToFrames(const Samples& samples) {
    Frames frames;
    for (std::size_t i = 0; i < samples.size(); i += 80) {
        std::vector<uint8_t> frame(80, 0xFF);
        for (std::size_t k = 0; k < 80 && i + k < samples.size(); ++k)
            frame[k] = linear_to_ulaw(samples[i + k]);
        frames.push_back(std::move(frame));
    }
    return frames;
}

Samples FromFrames(const Frames& frames) {
    Samples out;
    for (const auto& f : frames)
        for (uint8_t b : f)
            out.push_back(ulaw_to_linear(b));
    return out;
}

namespace {

void OnClassMessage(void* user, const uint8_t* msg, int len) {
    auto* out = static_cast<DecodedCallerId*>(user);
    ++out->messages;
    adsi_rx_state_t* walker = adsi_rx_init(nullptr, ADSI_STANDARD_CLASS, nullptr, nullptr);
    uint8_t type = 0;
    const uint8_t* body = nullptr;
    int fieldLen = 0;
    int pos = -1;
    while ((pos = adsi_next_field(walker, msg, len, pos, &type, &body, &fieldLen)) > 0) {
        if (!body)
            continue;
        std::string text(reinterpret_cast<const char*>(body), static_cast<std::size_t>(fieldLen));
        if (type == MCLASS_DATETIME)
            out->time = text;
        else if (type == MCLASS_CALLER_NUMBER)
            out->number = text;
        else if (type == MCLASS_CALLER_NAME)
            out->name = text;
    }
    adsi_rx_free(walker);
}

} // namespace

DecodedCallerId DecodeClass(const Samples& samples) {
    DecodedCallerId out;
    adsi_rx_state_t* rx = adsi_rx_init(nullptr, ADSI_STANDARD_CLASS, &OnClassMessage, &out);
    for (std::size_t i = 0; i < samples.size(); i += 80)
        adsi_rx(rx, samples.data() + i, static_cast<int>(std::min<std::size_t>(80, samples.size() - i)));
    adsi_rx_free(rx);
    return out;
}

} // namespace lc::test
