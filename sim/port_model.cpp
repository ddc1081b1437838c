// SPDX-License-Identifier: Apache-2.0
// port_model.cpp: what FXO lines and FXS sets share: dialling, voice, listening.
#include "port_model.h"

#include <algorithm>

namespace sim {

// Carries sound and keys between a port and whatever is behind it, and reports what happens as
// event lines. Speech and keys queued by say() and send_dtmf() leave frame by frame through
// mix_voice(), while hear() takes the opposite direction, adding the card's own dialling before
// recording and key detection. Tokens that need it are wrapped in quotes with a backslash before
// inner quotes and backslashes, so a"b becomes "a\"b".
std::string quote_token(std::string_view token) {
    const bool plain = !token.empty() && token.find_first_of(" \t\"\\") == std::string_view::npos;
    if (plain)
        return std::string(token);
    std::string out = "\"";
    for (char c : token) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

PortModel::PortModel(int channel, EventSink& sink, const Network& network)
    : network_(network), channel_(channel), sink_(sink) {}

// Puts the channel number after the first word: on channel 3, "dialled 123" goes out as "dialled 3
// 123".
void PortModel::emit(std::string_view what) const {
    const auto space = what.find(' ');
    std::string line(what.substr(0, space));
    line += ' ' + std::to_string(channel_);
    if (space != std::string_view::npos)
        line += what.substr(space);
    sink_.emit(line);
}

std::string PortModel::describe(bool lamp) const {
    std::string out = is_fxo() ? "fxo" : "fxs";
    out += hook_off() ? " hook=off" : " hook=on";
    out += ringing_now() ? " ringing=yes" : " ringing=no";
    out += lamp ? " lamp=on" : " lamp=off";
    out += " line=" + line_text();
    out += " callerid=" + callerid_text();
    out += " dialled=" + (last_dialled_.empty() ? std::string("-") : quote_token(last_dialled_));
    out += extra_text();
    return out;
}

// Keys added while dialling is still going on join the same number: "12" and then "3" are reported
// once, as 123.
void PortModel::dial(std::string_view keys) {
    dialler_.put(keys, 80, 80, -10);
    dialling_ += keys;
}

std::string PortModel::say(std::vector<int16_t> speech) {
    if (!voice_path_open())
        return "channel " + std::to_string(channel_) + " has no call";
    // New speech replaces what was still being spoken; it is not queued behind it.
    speech_ = std::move(speech);
    speech_pos_ = 0;
    return {};
}

std::string PortModel::send_dtmf(std::string_view keys, const DtmfTiming& timing) {
    if (!voice_path_open())
        return "channel " + std::to_string(channel_) + " has no call";
    if (voice_keys_.queued() + keys.size() > kMaxQueuedKeys)
        return "queue full";
    voice_keys_.put(keys, timing.on_ms, timing.off_ms, timing.level_dbm0);
    return {};
}

std::string PortModel::listen(const std::string& path) {
    if (path.empty()) {
        listener_.reset();
        return {};
    }
    std::string error;
    // The new recorder is created first, so a path that fails leaves the current recording
    // running.
    auto recorder = WaveRecorder::create(path, error);
    if (!recorder)
        return error;
    listener_ = std::move(recorder);
    return {};
}

void PortModel::stop_voice() {
    speech_.clear();
    speech_pos_ = 0;
    voice_keys_.clear();
}

void PortModel::mix_voice(Frame& to_port) {
    // The last piece may be shorter than a frame; the rest of the frame then stays as it was.
    const size_t n = std::min(kFrameSamples, speech_.size() - speech_pos_);
    for (size_t i = 0; i < n; ++i)
        to_port[i] = static_cast<int16_t>(std::clamp(to_port[i] + speech_[speech_pos_ + i], -32768, 32767));
    speech_pos_ += n;
    if (speech_pos_ >= speech_.size()) {
        speech_.clear();
        speech_pos_ = 0;
    }
    voice_keys_.mix(to_port);
}

void PortModel::hear(const Frame& from_port, bool audible) {
    Frame dialled;
    const Frame* heard = &from_port;
    if (dialler_.busy()) {
        dialled = from_port;
        dialler_.mix(dialled);
        heard = &dialled;
        // The mix above may have used up the last key. Only then is the number complete, and it is
        // reported even when the path is not audible.
        if (!dialler_.busy()) {
            last_dialled_ = dialling_;
            dialling_.clear();
            emit("dialled " + quote_token(last_dialled_));
        }
    }
    if (!audible)
        return;
    if (listener_)
        listener_->write(*heard);
    heard_keys_.process(*heard);
    for (char key : heard_keys_.take())
        emit(std::string("heard-dtmf ") + key);
}

} // namespace sim
