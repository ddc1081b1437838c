// SPDX-License-Identifier: Apache-2.0
// The console object against the real engine (liblinecard) on a fake card
// served over the device sockets: a ring with caller ID is answered, the root
// prompt plays, a key moves to a child, voice mail records, the quiz scores,
// a set is rung and bridged.
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <spandsp.h>

#include "activity_log.h"
#include "fake_messages.h"
#include "headless_scheduler.h"
#include "headless_sinks.h"
#include "ivr_console.h"
#include "linecard_port.h"
#include "poll_until.h"
#include "socket_fake_card.h"
#include "spandsp_frames.h"
#include "temp_home.h"

namespace ivr::test {
namespace {

constexpr uint8_t kStatusOffHook = 0x01; // card port status: the port is off-hook
constexpr uint8_t kStatusRing = 0x04;    // card port status: the line alerts
constexpr uint8_t kDriverOffHook = 18;   // driver request that seizes an FXO port

// A 16-bit 8 kHz mono wave file of `ms` milliseconds of a 440 Hz tone.
void WriteWave(const std::string& path, int ms) {
    const uint32_t samples = 8 * static_cast<uint32_t>(ms);
    auto u32 = [](std::ofstream& o, uint32_t v) { o.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](std::ofstream& o, uint16_t v) { o.write(reinterpret_cast<const char*>(&v), 2); };
    std::ofstream o(path, std::ios::binary);
    o.write("RIFF", 4);
    u32(o, 36 + samples * 2);
    o.write("WAVEfmt ", 8);
    u32(o, 16);
    u16(o, 1);
    u16(o, 1);
    u32(o, 8000);
    u32(o, 16000);
    u16(o, 2);
    u16(o, 16);
    o.write("data", 4);
    u32(o, samples * 2);
    for (uint32_t i = 0; i < samples; ++i)
        u16(o, static_cast<uint16_t>(i % 18 < 9 ? 6000 : -6000));
}

class EngineIntegration : public ::testing::Test {
  protected:
    EngineIntegration()
        : card_(std::make_shared<lc::test::FakeCard>("OOOOSSSS")),
          server_(dir_.cardPath(8, "card00"), card_) {
        setenv("LINECARD_DEVICE_DIR", dir_.path().c_str(), 1);
        for (const char* name : {"root", "one", "vm", "end", "quiz", "q1", "good", "bad"})
            WriteWave(home_.File(std::string(name) + ".wav"), 300);
        home_.Put("LC_IVR.ini", "[Template] \r\n0=" + home_.File("root.wav") +
                                    "\r\n1=" + home_.File("one.wav") +
                                    "\r\n3=Recording_Message\r\n4=English_Training\r\n5=Switches_Over\r\n");
        home_.Put("Config.ini", "[IVR_CONFIG]\nRec_Msg_Prompt=" + home_.File("vm.wav") + "\nRec_Msg_End=" +
                                    home_.File("end.wav") + "\nREC_MSG_SAVE_PATH=" + home_.File("msgs/") +
                                    "\nTrainning_Prompt=" + home_.File("quiz.wav") +
                                    "\nTopic_Count=1\nTopic_1=7" + home_.File("q1.wav") +
                                    "\nResult_Good=" + home_.File("good.wav") +
                                    "\nResult_Failure=" + home_.File("bad.wav") + "\n");
        home_.Put("profile/ivrdesk.ini", "[FXS_TEL]\nFxs5=200\n");
    }
    ~EngineIntegration() override {
        if (console_) {
            console_->Close();
            console_->StopWorkers();
        }
        stop_ = true;
        if (window_.joinable())
            window_.join();
        if (line_.joinable())
            line_.join();
    }
    void Start() {
        console_ = std::make_unique<IvrConsole>(IvrConsole::Deps{
            engine_, scheduler_, clock_, messages_, home_.Folder(), home_.File("profile/ivrdesk.ini")});
        console_->SetObserver(&recorder_);
        console_->Start(true);
        window_ = std::thread([this] {
            scheduler_.RunUntil([this](std::chrono::milliseconds sleep) {
                std::this_thread::sleep_for(sleep);
                return stop_.load();
            });
        });
        // The line: a silent frame every 10 ms keeps the engine's tick (and so
        // playback) going between the signals a test sends.
        line_ = std::thread([this] {
            while (!stop_.load()) {
                {
                    std::lock_guard lock(lineMutex_);
                    card_->queueFrames(lc::test::Frames(8, std::vector<uint8_t>(80, 0xFF)));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    // Polls for up to 10 s.
    template <typename F> bool Eventually(F done) { return PollUntil(done, std::chrono::milliseconds(10)); }
    bool Saw(const std::string& line) {
        return Eventually([&] { return recorder_.Has(line); });
    }
    void Send(unsigned port, const lc::test::Samples& samples) {
        std::lock_guard lock(lineMutex_);
        for (const auto& frame : lc::test::ToFrames(samples)) {
            lc::test::Frames all(8, std::vector<uint8_t>(80, 0xFF));
            all[port] = frame;
            card_->queueFrames(all);
        }
    }
    // Ring with caller ID on port 0, answered by the console; the line goes off-hook.
    void AnsweredCall() {
        // The engine's first reports end with the last set's on-hook.
        ASSERT_TRUE(Saw("8 handset Hangup")) << recorder_.All();
        card_->changeStatus(0, kStatusRing);
        ASSERT_TRUE(Saw("1 line Ringing")) << recorder_.All();
        Send(0, lc::test::CallerIdBurst(ADSI_STANDARD_CLASS, "5551234", "ALICE"));
        ASSERT_TRUE(Eventually([&] { return !card_->requestsOf(kDriverOffHook).empty(); }))
            << recorder_.All();
        EXPECT_EQ(console_->Calls().Texts().Get(0).callerNumber, "5551234");
        card_->changeStatus(0, kStatusOffHook);
        ASSERT_TRUE(Saw("1 prompt start " + home_.File("root.wav"))) << recorder_.All();
    }

    TempHome home_;
    lc::test::DeviceDir dir_;
    std::shared_ptr<lc::test::FakeCard> card_;
    lc::test::SocketFakeCard server_;
    LinecardEngine engine_;
    HeadlessScheduler scheduler_;
    SystemClock clock_;
    FakeMessages messages_;
    ActivityLog recorder_;
    std::unique_ptr<IvrConsole> console_;
    std::atomic<bool> stop_{false};
    std::thread window_;
    std::mutex lineMutex_; // a signal's frames are queued without silence between them
    std::thread line_;
};

TEST_F(EngineIntegration, CallIsAnsweredAndKeyMovesToChild) {
    Start();
    ASSERT_TRUE(console_->IsOpen());
    EXPECT_EQ(console_->PortCount(), 8);
    AnsweredCall();
    Send(0, lc::test::DtmfKeys("1"));
    ASSERT_TRUE(Saw("1 key 1")) << recorder_.All();
    ASSERT_TRUE(Saw("1 prompt start " + home_.File("one.wav"))) << recorder_.All();
}

TEST_F(EngineIntegration, VoiceMailRecordsAFile) {
    Start();
    AnsweredCall();
    Send(0, lc::test::DtmfKeys("3"));
    ASSERT_TRUE(Saw("1 service Recording Message")) << recorder_.All();
    Send(0, lc::test::DtmfKeys("9"));
    ASSERT_TRUE(Eventually([&] {
        return console_->Calls().Inspect(0, [](const ChannelCall& c) { return !c.recordedFile.empty(); });
    }));
    const std::string file =
        console_->Calls().Inspect(0, [](const ChannelCall& c) { return c.recordedFile; });
    Send(0, lc::test::Silence(8000));
    Send(0, lc::test::DtmfKeys("#"));
    ASSERT_TRUE(Saw("1 prompt start " + home_.File("end.wav"))) << recorder_.All();
    EXPECT_TRUE(
        Eventually([&] { return std::filesystem::exists(file) && std::filesystem::file_size(file) > 60; }));
}

// Runs in real time: the introduction and the question each end with a 4 s wait.
TEST_F(EngineIntegration, QuizJudgesTheAnswerAndWritesTheScore) {
    Start();
    AnsweredCall();
    Send(0, lc::test::DtmfKeys("4"));
    ASSERT_TRUE(Saw("1 prompt start " + home_.File("quiz.wav"))) << recorder_.All();
    ASSERT_TRUE(Saw("1 prompt end " + home_.File("q1.wav"))) << recorder_.All();
    Send(0, lc::test::DtmfKeys("7"));
    ASSERT_TRUE(Saw("1 prompt start " + home_.File("good.wav"))) << recorder_.All();
    EXPECT_NE(home_.Get("score.txt").find("5551234  "), std::string::npos);
    EXPECT_NE(home_.Get("score.txt").find("Replies the correct topic:1\n"), std::string::npos);
}

TEST_F(EngineIntegration, SwitchOverRingsAndBridgesTheSet) {
    Start();
    ASSERT_TRUE(Eventually([&] { return console_->Calls().Texts().Get(4).lineStatus == "Hangup"; }));
    AnsweredCall();
    Send(0, lc::test::DtmfKeys("5"));
    ASSERT_TRUE(Saw("1 service Switches Over")) << recorder_.All();
    Send(0, lc::test::DtmfKeys("200"));
    ASSERT_TRUE(Saw("1 ringing channel 5")) << recorder_.All();
    EXPECT_EQ(console_->Calls().Texts().Get(4).lineStatus, "Ringing");
    card_->changeStatus(4, kStatusOffHook); // the set is lifted
    ASSERT_TRUE(Saw("5 handset Offhook")) << recorder_.All();
    card_->changeStatus(4, 0); // and hung up again: the caller is back in the menu
    ASSERT_TRUE(Saw("5 handset Hangup")) << recorder_.All();
    ASSERT_TRUE(Eventually([&] { return console_->Calls().Texts().Get(0).userStatus == "Menu"; }));
    EXPECT_FALSE(console_->Calls().Inspect(0, [](const ChannelCall& c) { return c.bridge.bridged.load(); }));
}

} // namespace
} // namespace ivr::test
