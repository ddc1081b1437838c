// SPDX-License-Identifier: Apache-2.0
// Fakes of the engine, the channel audio, the window timers and the clock.
#pragma once

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "channel_audio.h"
#include "engine_port.h"
#include "scheduler.h"

namespace ivr::test {

// Records every call as one text ("LoadWaveFile /a.wav", "Play", ...).
class FakeAudio : public ChannelAudio {
  public:
    int LoadWaveFile(const std::string& path) override {
        {
            std::unique_lock lock(gateMutex_);
            loadWaiting_ = stalled_;
            gate_.wait(lock, [this] { return !stalled_; });
            loadWaiting_ = false;
        }
        const int loaded = Log("LoadWaveFile " + path);
        return failLoads_ ? 0 : loaded;
    }
    // Every later LoadWaveFile fails (a missing or unplayable file).
    void FailLoads() { failLoads_ = true; }
    // While stalled, loads wait (a slow disk); LoadWaiting tells one waits.
    void StallLoads(bool stalled) {
        std::lock_guard lock(gateMutex_);
        stalled_ = stalled;
        gate_.notify_all();
    }
    bool LoadWaiting() const {
        std::lock_guard lock(gateMutex_);
        return loadWaiting_;
    }
    int Play() override {
        finished_ = false;
        return Log("Play");
    }
    int Pause() override { return Log("Pause"); }
    int Stop() override {
        finished_ = true;
        return Log("Stop");
    }
    int Close() override { return Log("Close"); }
    int IsPlayFinished() override { return finished_ ? 1 : 0; }
    unsigned long GetCurPos() override { return position_; }
    int SeekTo(unsigned long pos) override { return Log("SeekTo " + std::to_string(pos)); }
    int SaveToWaveFile(const std::string& path) override { return Log("SaveToWaveFile " + path); }
    int RecStart() override { return Log("RecStart"); }
    int RecStop() override { return Log("RecStop"); }
    int PutPcmData(const uint8_t* data, unsigned int len, uint8_t) override {
        std::lock_guard lock(mutex_);
        pushed_.emplace_back(data, data + len);
        return 1;
    }

    void Finish() { finished_ = true; }
    // Calls of this method ("LoadWaveFile", "RecStop", ...) fail with 0 and
    // errno `error` from now on (error 0: they succeed again).
    void Fail(const std::string& method, int error = EIO) {
        std::lock_guard lock(mutex_);
        failures_[method] = error;
    }
    // The position GetCurPos reports.
    void SetPosition(unsigned long pos) { position_ = pos; }
    std::vector<std::string> Calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void ClearCalls() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }
    // Files loaded so far, in order.
    std::vector<std::string> Loaded() const {
        std::vector<std::string> files;
        for (const auto& c : Calls())
            if (c.rfind("LoadWaveFile ", 0) == 0)
                files.push_back(c.substr(13));
        return files;
    }
    std::vector<std::vector<uint8_t>> Pushed() const {
        std::lock_guard lock(mutex_);
        return pushed_;
    }

  private:
    int Log(std::string text) {
        std::lock_guard lock(mutex_);
        const auto failure = failures_.find(text.substr(0, text.find(' ')));
        calls_.push_back(std::move(text));
        if (failure == failures_.end() || failure->second == 0)
            return 1;
        errno = failure->second;
        return 0;
    }
    std::atomic<bool> failLoads_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<std::vector<uint8_t>> pushed_;
    std::map<std::string, int> failures_; // method -> errno
    std::atomic<bool> finished_{true};
    std::atomic<unsigned long> position_{0};
    mutable std::mutex gateMutex_; // guards stalled_ and loadWaiting_
    std::condition_variable gate_;
    bool stalled_ = false;
    bool loadWaiting_ = false;
};

struct Command {
    uint8_t cmd;
    uint16_t channel;
    std::vector<uint8_t> in;
};

// A card of the given port letters ("OOSS": two FXO, two FXS). Open raises
// events 0, 1 and one event 2 per port on the calling thread.
class FakeEngine : public EnginePort {
  public:
    explicit FakeEngine(std::string ports) : ports_(std::move(ports)), audio_(ports_.size()) {}

    uint32_t Open(LC_EventCallback callback, uintptr_t userData, const OpenSettings& settings) override {
        settings_ = settings;
        if (openResult_ != LC_OK)
            return openResult_;
        callback_ = callback;
        user_ = userData;
        const uint8_t status = 1;
        Raise(EVT_CARD_STATUS, 0, reinterpret_cast<uintptr_t>(&status));
        std::vector<uint8_t> pairs;
        for (char p : ports_) {
            pairs.push_back(static_cast<uint8_t>(p));
            pairs.push_back(1);
        }
        pairs.push_back(0);
        Raise(EVT_PORT_LIST, 0, reinterpret_cast<uintptr_t>(pairs.data()));
        for (std::size_t c = 0; c < ports_.size(); ++c)
            Raise(EVT_CHANNEL_AUDIO, static_cast<uint16_t>(c), c);
        return LC_OK;
    }
    uint32_t Close() override {
        if (closeResult_ != LC_OK)
            return closeResult_;
        closed_ = true;
        return LC_OK;
    }
    uint32_t Control(uint8_t cmd, uint16_t channel, const void* in, uint32_t inLen) override {
        const auto* bytes = static_cast<const uint8_t*>(in);
        std::lock_guard lock(mutex_);
        commands_.push_back(
            {cmd, channel, bytes ? std::vector<uint8_t>(bytes, bytes + inLen) : std::vector<uint8_t>{}});
        return LC_OK;
    }
    ChannelAudio* AudioOf(uint16_t channel, uintptr_t value) override {
        return channel < audio_.size() && value == channel ? &audio_[channel] : nullptr;
    }

    uint32_t Raise(uint16_t code, uint16_t channel, uintptr_t value) {
        return callback_(static_cast<uint32_t>(channel) << 16 | code, value, user_);
    }
    FakeAudio& Audio(int channel) { return audio_[channel]; }
    std::vector<Command> Commands() const {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    void ClearCommands() {
        std::lock_guard lock(mutex_);
        commands_.clear();
    }
    const OpenSettings& Settings() const { return settings_; }
    void FailOpen(uint32_t result) { openResult_ = result; }
    void FailClose(uint32_t result) { closeResult_ = result; }
    bool Closed() const { return closed_; }

  private:
    std::string ports_;
    std::vector<FakeAudio> audio_;
    LC_EventCallback callback_ = nullptr;
    uintptr_t user_ = 0;
    OpenSettings settings_{};
    uint32_t openResult_ = LC_OK;
    uint32_t closeResult_ = LC_OK;
    std::atomic<bool> closed_{false};
    mutable std::mutex mutex_;
    std::vector<Command> commands_;
};

// Timers advanced by hand: Tick runs one 50 ms tick of every running timer.
class ManualScheduler : public Scheduler {
  public:
    void SetTickHandler(std::function<void(int)> handler) override { handler_ = std::move(handler); }
    void StartTimer(int channel) override {
        std::lock_guard lock(mutex_);
        running_.insert(channel);
    }
    void StopTimer(int channel) override {
        std::lock_guard lock(mutex_);
        running_.erase(channel);
    }
    bool Running(int channel) const {
        std::lock_guard lock(mutex_);
        return running_.count(channel) != 0;
    }
    void Tick(int times = 1) {
        for (int i = 0; i < times; ++i) {
            std::set<int> now;
            {
                std::lock_guard lock(mutex_);
                now = running_;
            }
            for (int c : now)
                handler_(c);
        }
    }

  private:
    mutable std::mutex mutex_;
    std::set<int> running_;
    std::function<void(int)> handler_;
};

class ManualClock : public Clock {
  public:
    LocalTime Now() override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void Set(LocalTime t) {
        std::lock_guard lock(mutex_);
        now_ = t;
    }
    int64_t UtcMillis() override {
        std::lock_guard lock(mutex_);
        return utcMs_;
    }
    void AdvanceUtc(int64_t ms) {
        std::lock_guard lock(mutex_);
        utcMs_ += ms;
    }

  private:
    std::mutex mutex_;
    LocalTime now_{1, 1, 0, 0, 0};
    int64_t utcMs_ = 1798617600000; // 2026-12-30T08:00:00Z
};

} // namespace ivr::test
