// SPDX-License-Identifier: Apache-2.0
// An IvrConsole on the fake engine, driven step by step: workers are not
// started; Drain() runs EventWorker's and PromptPlayer's work until both
// queues are empty.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "activity_log.h"
#include "fake_messages.h"
#include "fakes.h"
#include "ivr_console.h"
#include "poll_until.h"
#include "temp_home.h"

namespace ivr::test {

class ConsoleFixture : public ::testing::Test {
  protected:
    explicit ConsoleFixture(std::string ports = "OOSS") : engine_(std::move(ports)) {}

    // Writes Config.ini keys (after CONFIG_FILE_PATH is known) and the tree file.
    void Config(const std::string& key, const std::string& value) {
        ConfigFile(home_.Folder()).Write(key, value);
    }
    void Trees(const std::string& text) { home_.Put("LC_IVR.ini", text); }

    void StartConsole() {
        console_ = std::make_unique<IvrConsole>(IvrConsole::Deps{
            engine_, scheduler_, clock_, messages_, home_.Folder(), home_.File("profile/ivrdesk.ini")});
        console_->SetObserver(&activity_);
        console_->Start(false);
        Drain();
    }
    void Drain() {
        while (Calls().RunNextEvent() || Calls().PlayNext()) {
        }
    }
    CallCenter& Calls() { return console_->Calls(); }

    // A call on FXO channel c: ring with caller ID (answered), then off-hook.
    void Call(int c, const std::string& number) {
        CallerIdRecord r{};
        std::snprintf(r.number, sizeof r.number, "%s", number.c_str());
        std::snprintf(r.name, sizeof r.name, "%s", "Name");
        std::snprintf(r.time, sizeof r.time, "%s", "05021403");
        engine_.Raise(EVT_LINE_STATE, static_cast<uint16_t>(c), LC_LINE_RINGING);
        engine_.Raise(EVT_CALLER_ID, static_cast<uint16_t>(c), reinterpret_cast<uintptr_t>(&r));
        engine_.Raise(EVT_LINE_STATE, static_cast<uint16_t>(c), LC_LINE_OFFHOOK);
        Drain();
    }
    void Key(int c, char k) {
        engine_.Raise(EVT_DTMF, static_cast<uint16_t>(c), static_cast<uint8_t>(k));
        Drain();
    }
    void Hangup(int c) {
        engine_.Raise(EVT_LINE_STATE, static_cast<uint16_t>(c), LC_LINE_IDLE);
        Drain();
    }
    // The prompt of channel c ends and `ticks` timer ticks pass.
    void EndPrompt(int c, int ticks = 1) {
        engine_.Audio(c).Finish();
        for (int i = 0; i < ticks; ++i) {
            scheduler_.Tick();
            Drain();
        }
    }
    std::string LastLoaded(int c) {
        const auto files = engine_.Audio(c).Loaded();
        return files.empty() ? std::string("<none>") : files.back();
    }
    std::string Position(int c) {
        return Calls().Inspect(c, [](const ChannelCall& call) { return call.position; });
    }
    CallState State(int c) {
        return Calls().Inspect(c, [](const ChannelCall& call) { return call.state; });
    }
    ChannelView View(int c) { return Calls().Texts().Get(c); }
    std::vector<Command> CommandsOf(uint8_t cmd) {
        std::vector<Command> out;
        for (const auto& c : engine_.Commands())
            if (c.cmd == cmd)
                out.push_back(c);
        return out;
    }

    TempHome home_;
    FakeEngine engine_;
    ManualScheduler scheduler_;
    ManualClock clock_;
    FakeMessages messages_;
    ActivityLog activity_;
    std::unique_ptr<IvrConsole> console_;
};

} // namespace ivr::test
