// SPDX-License-Identifier: Apache-2.0
// signals.cpp: spandsp-based tones, DTMF and caller ID of the simulated network.
#include "signals.h"

#include <spandsp.h>

#include <algorithm>
#include <array>
#include <ctime>

namespace sim {

ToneSource::ToneSource(const ToneSpec& tone) {
    tone_gen_descriptor_t* desc = tone_gen_descriptor_init(nullptr, tone.f1, tone.level, tone.f2, tone.level,
                                                           tone.on1, tone.off1, tone.on2, tone.off2, 1);
    gen_ = tone_gen_init(nullptr, desc); // copies the descriptor
    tone_gen_descriptor_free(desc);
}

ToneSource::~ToneSource() {
    tone_gen_free(gen_);
}

void ToneSource::fill(std::span<int16_t> out) {
    const int made = tone_gen(gen_, out.data(), static_cast<int>(out.size()));
    std::fill(out.begin() + std::max(made, 0), out.end(), int16_t{0});
}

DtmfSource::DtmfSource() : tx_(dtmf_tx_init(nullptr)) {}

DtmfSource::~DtmfSource() {
    dtmf_tx_free(tx_);
}

void DtmfSource::put(std::string_view keys, int on_ms, int off_ms, int level_dbm0) {
    for (char k : keys)
        queue_.push_back({k, on_ms, off_ms, level_dbm0});
}

void DtmfSource::clear() {
    queue_.clear();
    samples_left_ = 0;
    pause_ = false;
    dtmf_tx_init(tx_); // drops a key in progress
}

bool DtmfSource::start_next() {
    if (queue_.empty())
        return false;
    const Key k = queue_.front();
    queue_.pop_front();
    if (k.key == ',') {
        pause_ = true;
        samples_left_ = kPauseMs * 8;
        return true;
    }
    pause_ = false;
    dtmf_tx_set_timing(tx_, k.on_ms, k.off_ms);
    dtmf_tx_set_level(tx_, k.level, 0);
    const char digit[2] = {k.key, 0};
    dtmf_tx_put(tx_, digit, 1);
    samples_left_ = (k.on_ms + k.off_ms) * 8;
    return true;
}

bool DtmfSource::mix(std::span<int16_t> out) {
    size_t pos = 0;
    while (pos < out.size()) {
        if (samples_left_ <= 0 && !start_next())
            break;
        std::array<int16_t, 160> tmp{};
        const int chunk =
            std::min({samples_left_, static_cast<int>(out.size() - pos), static_cast<int>(tmp.size())});
        // A key's tone and gap last on + off ms; spandsp may end a little early,
        // the rest of the time is then silence.
        const int made = pause_ ? 0 : dtmf_tx(tx_, tmp.data(), chunk);
        for (int i = 0; i < made; ++i) {
            int16_t& s = out[pos + static_cast<size_t>(i)];
            s = static_cast<int16_t>(std::clamp(s + tmp[static_cast<size_t>(i)], -32768, 32767));
        }
        pos += static_cast<size_t>(chunk);
        samples_left_ -= chunk;
    }
    return busy();
}

DtmfDetector::DtmfDetector() : rx_(dtmf_rx_init(nullptr, &DtmfDetector::on_digits, this)) {}

DtmfDetector::~DtmfDetector() {
    dtmf_rx_free(rx_);
}

void DtmfDetector::on_digits(void* self, const char* digits, int len) {
    static_cast<DtmfDetector*>(self)->keys_.append(digits, static_cast<size_t>(len));
}

void DtmfDetector::process(std::span<const int16_t> samples) {
    // Below -55 dBm0 (mean square of 16-bit samples; 0 dBm0 is 2.6e8): 20 dB
    // under the weakest key the receiver accepts.
    constexpr double kQuietMeanSquare = 820.0;
    // 50 ms of quiet: the receiver's 102-sample blocks see the key end.
    constexpr int kQuietFramesFed = 5;
    int64_t energy = 0;
    for (const int16_t s : samples)
        energy += int32_t{s} * s;
    if (static_cast<double>(energy) >= kQuietMeanSquare * static_cast<double>(samples.size()))
        quiet_fed_ = 0;
    else if (quiet_fed_ < kQuietFramesFed)
        ++quiet_fed_;
    else
        return;
    dtmf_rx(rx_, samples.data(), static_cast<int>(samples.size()));
}

std::string DtmfDetector::take() {
    std::string out;
    out.swap(keys_);
    return out;
}

std::string printable(std::string_view raw, size_t max_len) {
    std::string out;
    for (char c : raw.substr(0, max_len)) {
        const auto u = static_cast<unsigned char>(c);
        out.push_back(u >= 0x20 && u < 0x7F ? c : '?');
    }
    return out;
}

namespace {

// Appends a text field to a message under construction.
int add_text(adsi_tx_state_t* tx, uint8_t* msg, int len, uint8_t type, std::string_view text) {
    return adsi_add_field(tx, msg, len, type, reinterpret_cast<const uint8_t*>(text.data()),
                          static_cast<int>(text.size()));
}

// Builds the message of a kind into msg; returns its length.
int build_message(adsi_tx_state_t* tx, CallerIdKind kind, const CallerIdInfo& info, uint8_t* msg) {
    int len = 0;
    switch (kind) {
    case CallerIdKind::Fsk:
    case CallerIdKind::V23:
        // Bell 202 (GR-30) and ETSI (EN 300 659-3) share the parameter codes.
        len = adsi_add_field(tx, msg, -1, CLASS_MDMF_CALLERID, nullptr, 0);
        len = add_text(tx, msg, len, MCLASS_DATETIME, info.time);
        len = info.number.empty() ? add_text(tx, msg, len, MCLASS_ABSENCE1, "O")
                                  : add_text(tx, msg, len, MCLASS_CALLER_NUMBER, info.number);
        len = info.name.empty() ? add_text(tx, msg, len, MCLASS_ABSENCE2, "O")
                                : add_text(tx, msg, len, MCLASS_CALLER_NAME, info.name);
        break;
    case CallerIdKind::Dtmf:
        len = adsi_add_field(tx, msg, -1, CLIP_DTMF_C_TERMINATED, nullptr, 0);
        len = info.number.empty() ? add_text(tx, msg, len, CLIP_DTMF_C_ABSENCE, "00")
                                  : add_text(tx, msg, len, CLIP_DTMF_C_CALLER_NUMBER, info.number);
        break;
    case CallerIdKind::Jclip:
        len = adsi_add_field(tx, msg, -1, JCLIP_MDMF_CALLERID, nullptr, 0);
        len = info.number.empty() ? add_text(tx, msg, len, JCLIP_ABSENCE, "O")
                                  : add_text(tx, msg, len, JCLIP_CALLER_NUMBER, info.number);
        break;
    case CallerIdKind::None:
        break;
    }
    return len;
}

int standard_of(CallerIdKind kind) {
    switch (kind) {
    case CallerIdKind::Fsk:
        return ADSI_STANDARD_CLASS;
    case CallerIdKind::V23:
        return ADSI_STANDARD_CLIP;
    case CallerIdKind::Dtmf:
        return ADSI_STANDARD_CLIP_DTMF;
    case CallerIdKind::Jclip:
        return ADSI_STANDARD_JCLIP;
    case CallerIdKind::None:
        break;
    }
    return ADSI_STANDARD_NONE;
}

} // namespace

std::vector<int16_t> make_callerid_signal(CallerIdKind kind, const CallerIdInfo& info) {
    std::vector<int16_t> out;
    if (kind == CallerIdKind::None)
        return out;
    adsi_tx_state_t* tx = adsi_tx_init(nullptr, standard_of(kind));
    std::array<uint8_t, 256> msg{};
    const int len = build_message(tx, kind, info, msg.data());
    // The message must be queued before the first adsi_tx call, which starts
    // the seizure and mark at once.
    adsi_tx_put_message(tx, msg.data(), len);
    constexpr int kChunk = 160;
    constexpr size_t kMaxSamples = 8000 * 10; // no caller-ID signal lasts 10 s
    std::array<int16_t, kChunk> chunk{};
    for (;;) {
        const int made = adsi_tx(tx, chunk.data(), kChunk);
        out.insert(out.end(), chunk.begin(), chunk.begin() + std::max(made, 0));
        if (made < kChunk || out.size() > kMaxSamples)
            break;
    }
    adsi_tx_free(tx);
    out.resize(out.size() + 800, 0);
    return out;
}

CallerIdDecoder::CallerIdDecoder()
    : rx_(adsi_rx_init(nullptr, ADSI_STANDARD_CLASS, &CallerIdDecoder::on_message, this)) {}

CallerIdDecoder::~CallerIdDecoder() {
    adsi_rx_free(rx_);
}

void CallerIdDecoder::reset() {
    adsi_rx_init(rx_, ADSI_STANDARD_CLASS, &CallerIdDecoder::on_message, this);
    complete_ = false;
    info_ = {};
    waiting_.reset();
}

void CallerIdDecoder::process(std::span<const int16_t> samples) {
    adsi_rx(rx_, samples.data(), static_cast<int>(samples.size()));
}

CallerIdInfo CallerIdDecoder::take() {
    complete_ = false;
    CallerIdInfo out = std::move(info_);
    info_ = {};
    return out;
}

std::optional<bool> CallerIdDecoder::take_message_waiting() {
    const std::optional<bool> out = waiting_;
    waiting_.reset();
    return out;
}

void CallerIdDecoder::on_message(void* self_ptr, const uint8_t* msg, int len) {
    auto* self = static_cast<CallerIdDecoder*>(self_ptr);
    CallerIdInfo info;
    int message_type = -1;
    int pos = -1;
    uint8_t type = 0;
    const uint8_t* body = nullptr;
    int body_len = 0;
    // adsi_next_field returns -1 at the end without setting body_len.
    while ((pos = adsi_next_field(self->rx_, msg, len, pos, &type, &body, &body_len)) > 0) {
        if (body == nullptr) {
            message_type = type;
            continue;
        }
        const std::string_view text(reinterpret_cast<const char*>(body),
                                    static_cast<size_t>(std::max(body_len, 0)));
        if (message_type == CLASS_MDMF_MSG_WAITING && type == MCLASS_VISUAL_INDICATOR && !text.empty()) {
            self->waiting_ = static_cast<uint8_t>(text[0]) == 0xFF;
            continue;
        }
        if (message_type == CLASS_SDMF_CALLERID) {
            info.time = printable(text.substr(0, 8), 8);
            info.number = printable(text.substr(std::min<size_t>(8, text.size())), 63);
        } else if (message_type == CLASS_MDMF_CALLERID) {
            if (type == MCLASS_DATETIME)
                info.time = printable(text, 8);
            else if (type == MCLASS_CALLER_NUMBER)
                info.number = printable(text, 63);
            else if (type == MCLASS_CALLER_NAME)
                info.name = printable(text, 63);
        }
    }
    if (message_type != CLASS_SDMF_CALLERID && message_type != CLASS_MDMF_CALLERID)
        return;
    self->info_ = std::move(info);
    self->complete_ = true;
}

std::string callerid_time_now() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[16];
    std::strftime(text, sizeof text, "%m%d%H%M", &tm);
    return text;
}

} // namespace sim
