// SPDX-License-Identifier: Apache-2.0
#include "fake_card.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lc::test {

namespace {
void Signal(int eventFd) {
    const uint64_t one = 1;
    ssize_t ignored = ::write(eventFd, &one, sizeof one);
    (void)ignored;
}
} // namespace

unsigned ReadColumn(unsigned ports, unsigned port) {
    return ports == 8 ? port : (port + 4) % 16;
}

unsigned WriteColumn(unsigned ports, unsigned port) {
    return ports == 16 ? port : (port < 4 ? port + 4 : port - 4);
}

FakeCard::FakeCard(const std::string& types) {
    for (char c : types)
        types_.push_back(c == 'O' ? 2 : c == 'S' ? 1 : 0);
    secondBytes.assign(types_.size(), 7);
    portStatus.assign(types_.size(), 0);
}

void FakeCard::changeStatus(unsigned port, uint8_t status) {
    int fd;
    {
        std::lock_guard lock(mutex_);
        portStatus[port] = status;
        changed_.push_back(static_cast<uint8_t>(port));
        fd = eventFd_;
    }
    if (fd >= 0)
        Signal(fd);
}

void FakeCard::setCapabilities(std::optional<uint8_t> byte) {
    std::lock_guard lock(mutex_);
    capabilities_ = byte;
}

void FakeCard::offerCallerId(unsigned port, std::vector<uint8_t> reply) {
    std::lock_guard lock(mutex_);
    callerIdReplies_[port] = std::move(reply);
}

int FakeCard::eventFd() const {
    std::lock_guard lock(mutex_);
    return eventFd_;
}

std::vector<std::vector<uint8_t>> FakeCard::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::vector<uint8_t>> FakeCard::requestsOf(uint8_t command) const {
    std::vector<std::vector<uint8_t>> out;
    for (auto& r : requests())
        if (!r.empty() && r[0] == command)
            out.push_back(r);
    return out;
}

std::vector<std::chrono::steady_clock::time_point> FakeCard::timesOf(uint8_t command, uint8_t port) const {
    std::lock_guard lock(mutex_);
    std::vector<std::chrono::steady_clock::time_point> out;
    for (std::size_t i = 0; i < requests_.size(); ++i)
        if (requests_[i].size() >= 2 && requests_[i][0] == command && requests_[i][1] == port)
            out.push_back(requestTimes_[i]);
    return out;
}

void FakeCard::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
    requestTimes_.clear();
}

void FakeCard::queueAudio(std::vector<uint8_t> message) {
    std::lock_guard lock(mutex_);
    audioIn_.push_back(std::move(message));
}

void FakeCard::queueFrames(const std::vector<std::vector<uint8_t>>& framesByPort) {
    const unsigned n = ports();
    std::vector<uint8_t> message(n * 80, 0xFF);
    for (unsigned p = 0; p < n && p < framesByPort.size(); ++p)
        for (unsigned k = 0; k < 80 && k < framesByPort[p].size(); ++k)
            message[ReadColumn(n, p) + k * n] = framesByPort[p][k];
    queueAudio(std::move(message));
}

std::vector<std::vector<uint8_t>> FakeCard::written() const {
    std::lock_guard lock(mutex_);
    return audioOut_;
}

std::vector<uint8_t> FakeCard::writtenFrame(std::size_t message, unsigned port) const {
    std::lock_guard lock(mutex_);
    const unsigned n = ports();
    std::vector<uint8_t> frame(80);
    for (unsigned k = 0; k < 80; ++k)
        frame[k] = audioOut_.at(message)[WriteColumn(n, port) + k * n];
    return frame;
}

void FakeCard::clearWritten() {
    std::lock_guard lock(mutex_);
    audioOut_.clear();
}

int FakeCard::model(std::span<const uint8_t> request, uint8_t* reply) {
    const unsigned n = ports();
    const uint8_t port = request.size() > 1 ? request[1] : 0;
    switch (request[0]) {
    case 2:
        reply[0] = cardStatus;
        for (unsigned p = 0; p < n; ++p) {
            reply[1 + p] = types_[p];
            reply[1 + n + p] = secondBytes[p];
        }
        if (capabilities_) {
            reply[1 + 2 * n] = *capabilities_;
            return static_cast<int>(2 + 2 * n);
        }
        return static_cast<int>(1 + 2 * n);
    case 7:
        if (changed_.empty()) {
            reply[0] = static_cast<uint8_t>(n);
        } else {
            reply[0] = changed_.front();
            changed_.pop_front();
            if (!changed_.empty() && eventFd_ >= 0)
                Signal(eventFd_); // more to read: signalled again, as a driver does
        }
        return 1;
    case 20: {
        const auto record = callerIdReplies_.find(port);
        if (record == callerIdReplies_.end()) {
            reply[0] = 0;
            return 1;
        }
        const auto length = std::min<std::size_t>(record->second.size(), 80);
        std::copy_n(record->second.begin(), length, reply);
        callerIdReplies_.erase(record);
        if (port < n)
            portStatus[port] &= static_cast<uint8_t>(~0x40);
        return static_cast<int>(length);
    }
    case 17:
    case 33:
        reply[0] = port < n ? portStatus[port] : 0;
        return 1;
    default:
        reply[0] = 0;
        return 1;
    }
}

int FakeCard::control(std::span<const uint8_t> request, std::span<uint8_t> reply, int passFd, int& error) {
    std::lock_guard lock(mutex_);
    requests_.emplace_back(request.begin(), request.end());
    requestTimes_.push_back(std::chrono::steady_clock::now());
    if (request.empty()) {
        error = EINVAL;
        return -1;
    }
    if (request[0] == 2 && passFd >= 0)
        eventFd_ = passFd;
    if (auto f = failures.find(request[0]); f != failures.end()) {
        error = f->second;
        return -1;
    }
    uint8_t buffer[80] = {};
    int length;
    std::optional<int> scripted = script ? script(request, buffer) : std::nullopt;
    if (scripted) {
        length = *scripted;
    } else if (auto r = replies.find(request[0]); r != replies.end()) {
        length = static_cast<int>(std::min<std::size_t>(r->second.size(), 80));
        std::copy_n(r->second.begin(), length, buffer);
    } else {
        length = model(request, buffer);
    }
    if (length < 0) {
        error = ETIMEDOUT;
        return -1;
    }
    std::memcpy(reply.data(), buffer, std::min<std::size_t>(reply.size(), static_cast<std::size_t>(length)));
    return length;
}

int FakeCard::readAudio(std::span<uint8_t> buffer) {
    std::lock_guard lock(mutex_);
    if (audioIn_.empty())
        return -1;
    std::vector<uint8_t> message = std::move(audioIn_.front());
    audioIn_.pop_front();
    if (!message.empty()) // an empty message carries nothing to copy
        std::memcpy(buffer.data(), message.data(), std::min(buffer.size(), message.size()));
    return static_cast<int>(message.size());
}

int FakeCard::writeAudio(std::span<const uint8_t> buffer) {
    std::lock_guard lock(mutex_);
    audioOut_.emplace_back(buffer.begin(), buffer.end());
    return static_cast<int>(buffer.size());
}

namespace {

class FakeCardProxy : public platform::CardDevice {
  public:
    explicit FakeCardProxy(std::shared_ptr<FakeCard> card) : card_(std::move(card)) {}
    unsigned portCount() const override { return card_->ports(); }
    int control(std::span<const uint8_t> request, std::span<uint8_t> reply, int passFd, int& error) override {
        return card_->control(request, reply, passFd, error);
    }
    int readAudio(std::span<uint8_t> buffer) override { return card_->readAudio(buffer); }
    int writeAudio(std::span<const uint8_t> buffer) override { return card_->writeAudio(buffer); }
    bool reconnect() override { return card_->back.load(); }

  private:
    std::shared_ptr<FakeCard> card_;
};

} // namespace

uint32_t FakeCardSource::lock() {
    if (lockResult)
        return lockResult;
    locked = true;
    return 0;
}

uint32_t FakeCardSource::openCards(std::size_t maxCards,
                                   std::vector<std::unique_ptr<platform::CardDevice>>& out) {
    if (openResult)
        return openResult;
    for (auto& card : cards)
        if (out.size() < maxCards)
            out.push_back(std::make_unique<FakeCardProxy>(card));
    return 0;
}

} // namespace lc::test
