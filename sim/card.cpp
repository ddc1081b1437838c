// SPDX-License-Identifier: Apache-2.0
// card.cpp: driver requests, status queue and audio frames of one virtual card.
#include "card.h"

#include "card_layout.h"
#include "ulaw_table.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace sim {

namespace {

// Driver command codes.
enum : uint8_t {
    kInfo = 2,
    kLampOn = 3,
    kLampOff = 4,
    kDial = 6,
    kChangedPort = 7,
    kAckChange = 8,
    kFxoStatus = 17,
    kFxoOffHook = 18,
    kFxoOnHook = 19,
    kCallerIdRead = 20,
    kFxsStatus = 33,
    kGainSwitchB = 49,
    kGainSwitchA = 50,
    kGainValueB = 51,
    kGainValueA = 52,
    kGainRead = 53,
    kCallerIdStart = 54,
    kCallerIdStop = 55,
    kAuxRead = 81,
    kAuxWrite = 82,
    kRegRead = 83,
    kRegWrite = 84,
    kIndRead = 86,
    kIndWrite = 87,
};

// Gain switch flag bits of the gain read reply, by port type.
constexpr uint8_t kFxoSwitchA = 0x08, kFxoSwitchB = 0x80;
constexpr uint8_t kFxsSwitchA = 0x20, kFxsSwitchB = 0x10;
// FXS gain value of level 66 (0 dB), high byte first: 66 * 180 = 0x2E68,
// rounded up so that value / 180 gives 66 back.
constexpr std::array<uint8_t, 2> kFxsUnityGain = {0x2E, 0x70};

// The position in the string is the driver's digit code: code 10 gives "*", 11 gives "#", 12 to 15
// give A to D and 16 the comma.
constexpr std::string_view kDialKeys = "0123456789*#ABCD,"; // driver digit codes 0-16

const std::vector<uint8_t> kDone = {0};

// The simulator's line and set models for a --card argument.
std::vector<PortSlot> simulator_ports(std::string_view letters, int first_channel, EventSink& sink,
                                      int country_index) {
    const Network network = network_of(country_index);
    // Slots start as Absent with no model, so a letter other than O or S leaves an absent port
    // that still takes up a channel number.
    std::vector<PortSlot> ports(letters.size());
    for (size_t p = 0; p < letters.size(); ++p) {
        const int channel = first_channel + static_cast<int>(p);
        if (letters[p] == 'O')
            ports[p] = {PortType::Fxo, std::make_unique<FxoLine>(channel, sink, network)};
        else if (letters[p] == 'S')
            ports[p] = {PortType::Fxs, std::make_unique<FxsSet>(channel, sink, network)};
    }
    return ports;
}

} // namespace

Card::Card(std::string_view letters, int first_channel, EventSink& sink, int country_index)
    : Card(simulator_ports(letters, first_channel, sink, country_index), first_channel, sink) {}

Card::Card(std::vector<PortSlot> ports, int first_channel, EventSink& sink,
           std::optional<uint8_t> capabilities)
    : first_channel_(first_channel), state_(ports.size()), lamps_(ports.size(), false),
      capabilities_(capabilities), sink_(sink) {
    for (size_t p = 0; p < ports.size(); ++p) {
        // A slot without a model counts as absent whatever type it names, so a port typed Fxo or
        // Fxs has a model; handle_request relies on this when it calls one without a null check.
        // The type has to be read before the next line moves the model out.
        types_.push_back(ports[p].model ? ports[p].type : PortType::Absent);
        models_.push_back(std::move(ports[p].model));
        if (types_[p] == PortType::Fxs)
            state_[p].gains.a = state_[p].gains.b = kFxsUnityGain;
        state_[p].registers[kLineFeedRegister] = kFeedForward;
    }
}

Card::~Card() {
    if (event_fd_ >= 0)
        close(event_fd_);
}

// Gives null both for an absent port and for a port with another kind of model.
FxoLine* Card::fxo(size_t p) {
    return dynamic_cast<FxoLine*>(models_[p].get());
}

FxsSet* Card::fxs(size_t p) {
    return dynamic_cast<FxsSet*>(models_[p].get());
}

// Restarts the resignal count in tick, even when no eventfd is held. An eventfd takes writes of
// exactly eight bytes, hence the 64-bit one.
void Card::signal_event() {
    frames_since_signal_ = 0;
    if (event_fd_ < 0)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(event_fd_, &one, sizeof one);
}

// Compares each model's status with the last one noted. A port enters the queue once: if it
// changes again while queued, only last_status moves on, and the driver reads the present status
// with its own request. The queued flag must therefore always match membership of changed_.
void Card::refresh_status() {
    for (size_t p = 0; p < ports(); ++p) {
        if (!models_[p])
            continue;
        const uint8_t now = models_[p]->status();
        PortState& s = state_[p];
        if (now == s.last_status)
            continue;
        s.last_status = now;
        if (!s.queued) {
            s.queued = true;
            changed_.push_back(static_cast<uint8_t>(p));
            signal_event();
        }
    }
}

void Card::set_lamp(size_t p, bool on) {
    // Repeating a lamp's present state emits no event.
    if (lamps_[p] == on)
        return;
    lamps_[p] = on;
    sink_.emit("lamp " + std::to_string(first_channel_ + static_cast<int>(p)) + (on ? " on" : " off"));
}

void Card::detach() {
    if (event_fd_ >= 0)
        close(event_fd_);
    event_fd_ = -1;
    changed_.clear();
    for (size_t p = 0; p < ports(); ++p) {
        state_[p].queued = false;
        state_[p].from_engine.clear();
        state_[p].registers[kLineFeedRegister] = kFeedForward;
        if (models_[p]) {
            models_[p]->engine_detached();
            // Read after engine_detached(), so whatever that call changes becomes the new baseline
            // and is not queued as a change for the next engine.
            state_[p].last_status = models_[p]->status();
        }
    }
}

// Reads request[1], so the caller must have checked for two bytes. An unknown country code leaves
// the networks as they are, and a request without a descriptor keeps the eventfd already held.
std::vector<uint8_t> Card::card_information(std::span<const uint8_t> request, int event_fd) {
    if (const auto country = country_from_code(request[1])) {
        const Network network = network_of(*country);
        for (auto& model : models_)
            if (model)
                model->set_network(network);
    }
    if (event_fd >= 0) {
        if (event_fd_ >= 0)
            close(event_fd_);
        event_fd_ = event_fd;
    }
    // The present statuses become the baseline and the queue starts empty, so the engine is told
    // only of changes after this request.
    changed_.clear();
    for (size_t p = 0; p < ports(); ++p) {
        state_[p].queued = false;
        if (models_[p])
            state_[p].last_status = models_[p]->status();
    }
    // The reply is a leading 1, one type byte per port, one ready byte per port, then the
    // capability byte if there is one: 17 or 18 bytes for 8 ports, 33 or 34 for 16.
    std::vector<uint8_t> reply{1};
    for (PortType t : types_)
        reply.push_back(static_cast<uint8_t>(t));
    reply.insert(reply.end(), ports(), 1); // second byte: the port module is ready
    if (capabilities_)
        reply.push_back(*capabilities_);
    return reply;
}

std::vector<uint8_t> Card::next_changed_port() {
    // The port count stands for "none waiting", since port numbers end one below it.
    if (changed_.empty())
        return {static_cast<uint8_t>(ports())};
    const uint8_t p = changed_.front();
    changed_.pop_front();
    state_[p].queued = false;
    // Ports are handed out one per request, so the eventfd is signalled again while others wait.
    if (!changed_.empty())
        signal_event();
    return {p};
}

std::vector<uint8_t> Card::gain_request(uint8_t code, size_t p, std::span<const uint8_t> request) {
    Gains& g = state_[p].gains;
    const bool fxs = types_[p] == PortType::Fxs;
    switch (code) {
    case kGainSwitchA:
    case kGainSwitchB: {
        const uint8_t bit =
            code == kGainSwitchA ? (fxs ? kFxsSwitchA : kFxoSwitchA) : (fxs ? kFxsSwitchB : kFxoSwitchB);
        if (request.size() < 3)
            return kDone;
        // Only the lowest bit of the value byte counts. On an FXS port with flags 0x10, switching
        // A on gives 0x30 and switching it off gives 0x10 again.
        g.flags = static_cast<uint8_t>(request[2] & 1 ? g.flags | bit : g.flags & ~bit);
        return kDone;
    }
    case kGainValueA:
    case kGainValueB:
        if (request.size() < 4)
            return kDone;
        (code == kGainValueA ? g.a : g.b) = {request[2], request[3]};
        return kDone;
    // Reached for the gain read, the one other code handle_request passes here.
    default:
        return {g.flags, g.a[0], g.a[1], g.b[0], g.b[1]};
    }
}

// Codes above 16 are skipped, not refused: 1, 10, 40, 16 dials "1*,". If nothing is left, the
// model is not called.
void Card::dial(size_t p, std::span<const uint8_t> codes) {
    std::string keys;
    for (uint8_t c : codes)
        if (c < kDialKeys.size())
            keys.push_back(kDialKeys[c]);
    if (models_[p] && !keys.empty())
        models_[p]->dial(keys);
}

std::vector<uint8_t> Card::handle_request(std::span<const uint8_t> request, int event_fd) {
    // Settles ownership before any early return below, so a descriptor that is not taken over
    // cannot leak.
    if (event_fd >= 0 && (request.size() < 2 || request[0] != kInfo)) {
        close(event_fd);
        event_fd = -1;
    }
    if (request.size() < 2)
        return kDone;
    const uint8_t code = request[0];
    if (code == kInfo)
        return card_information(request, event_fd);
    if (code == kChangedPort)
        return next_changed_port();
    if (code == kAckChange)
        return kDone;
    // Here byte 1 is an index into the 256 auxiliary bytes, not a port, so this comes before the
    // port range check. A write without a value byte acts as a read.
    if (code == kAuxRead || code == kAuxWrite) {
        if (code == kAuxWrite && request.size() >= 3)
            aux_[request[1]] = request[2];
        return {aux_[request[1]]};
    }
    const size_t p = request[1];
    // A gain read for a port out of range still gets five bytes, the length of its normal reply.
    if (p >= ports())
        return code == kGainRead ? std::vector<uint8_t>(5, 0) : kDone;
    PortState& s = state_[p];
    std::vector<uint8_t> reply = kDone;
    switch (code) {
    case kLampOn:
    case kLampOff:
        set_lamp(p, code == kLampOn);
        break;
    case kDial:
        dial(p, request.subspan(2));
        break;
    case kFxoStatus:
    case kFxsStatus:
        reply = {models_[p] ? models_[p]->status() : uint8_t{0}};
        break;
    case kFxoOffHook:
    case kFxoOnHook:
        if (types_[p] == PortType::Fxo)
            models_[p]->set_hook(code == kFxoOffHook);
        break;
    case kCallerIdRead:
        reply = types_[p] == PortType::Fxo ? models_[p]->take_caller_id() : std::vector<uint8_t>{0};
        break;
    case kGainSwitchA:
    case kGainSwitchB:
    case kGainValueA:
    case kGainValueB:
    case kGainRead:
        reply = gain_request(code, p, request);
        break;
    case kCallerIdStart: // the set decodes whatever arrives on-hook; nothing to switch
    case kCallerIdStop:
        break;
    case kRegRead:
    case kRegWrite:
        if (request.size() < 3)
            break;
        // A write without its value byte falls through and answers like a read. All 256 registers
        // are stored, but only the line feed of an FXS port reaches the model.
        if (code == kRegWrite && request.size() >= 4) {
            s.registers[request[2]] = request[3];
            if (request[2] == kLineFeedRegister && types_[p] == PortType::Fxs)
                models_[p]->set_line_feed(request[3]);
        }
        reply = {s.registers[request[2]]};
        break;
    case kIndRead:
    case kIndWrite:
        if (request.size() < 3)
            break;
        // The value travels high byte first and comes back with a zero between its halves: 0x12
        // 0x34 is stored as 0x1234 and answered as 0x12, 0, 0x34.
        if (code == kIndWrite && request.size() >= 5)
            s.indirect[request[2]] = static_cast<uint16_t>(request[3] << 8 | request[4]);
        reply = {static_cast<uint8_t>(s.indirect[request[2]] >> 8), 0,
                 static_cast<uint8_t>(s.indirect[request[2]] & 0xFF)};
        break;
    default:
        break;
    }
    // A hook or line-feed request can change a status, so the change is queued now instead of at
    // the next tick.
    refresh_status();
    return reply;
}

void Card::receive_frame(std::span<const uint8_t> frame) {
    const size_t n = ports();
    if (frame.size() != n * kFrameSamples)
        return;
    for (size_t p = 0; p < n; ++p) {
        if (!models_[p])
            continue;
        Frame& f = state_[p].from_engine.push();
        // With 8 ports, port 0 sits in column 4, so its samples are bytes 4, 12, 20 and so on.
        const size_t column = write_column(n, p);
        for (size_t k = 0; k < kFrameSamples; ++k)
            f[k] = ulaw_decode(frame[column + k * n]);
    }
}

// The slot returned still holds old samples, so the caller must fill all of it. With four frames
// and head_ at 1, the oldest is given up, head_ becomes 2, and the new frame goes into slot (2 + 4
// - 1) % 4 = 1, the one just freed.
Frame& Card::FrameQueue::push() {
    if (count_ == frames_.size()) { // full: the oldest frame gives way
        head_ = (head_ + 1) % frames_.size();
        --count_;
    }
    ++count_;
    return frames_[(head_ + count_ - 1) % frames_.size()];
}

const Frame& Card::FrameQueue::take() {
    static const Frame kSilence{};
    if (count_ == 0)
        return kSilence;
    const Frame& f = frames_[head_];
    head_ = (head_ + 1) % frames_.size();
    --count_;
    return f;
}

void Card::tick(std::span<uint8_t> frame) {
    const size_t n = ports();
    for (size_t p = 0; p < n; ++p) {
        const size_t column = read_column(n, p);
        // Stays silent for an absent port, whose column must still be written because the buffer
        // may hold other data.
        Frame to_port{};
        if (models_[p])
            models_[p]->tick(state_[p].from_engine.take(), to_port);
        for (size_t k = 0; k < kFrameSamples; ++k)
            frame[column + k * n] = ulaw_encode(to_port[k]);
    }
    refresh_status();
    // The count rises only while a port waits, since the empty check comes first.
    if (!changed_.empty() && ++frames_since_signal_ >= kResignalFrames)
        signal_event();
}

} // namespace sim
