// SPDX-License-Identifier: Apache-2.0
// The engine callback's side of the console: texts in fixed slots told to
// the observer by the feed thread only, and a headless log whose standard
// output stalls without holding anyone up.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "channel_texts.h"
#include "console_fixture.h"
#include "headless_sinks.h"
#include "poll_until.h"

namespace ivr::test {
namespace {

class Lines : public ConsoleObserver {
  public:
    void RowsChanged() override {}
    void ChannelChanged(int channel) override { changed.push_back(channel); }
    void Activity(int channel, const std::string& text) override {
        lines.push_back(std::to_string(channel) + " " + text);
    }
    void Notice(const std::string& text) override { notices.push_back(text); }
    std::vector<int> changed;
    std::vector<std::string> lines, notices;
};

TEST(ChannelTexts, CallbackSettersTellTheObserverOnlyThroughDeliver) {
    ChannelTexts texts;
    Lines seen;
    texts.SetObserver(&seen);
    texts.SetCallerId(2, "5551234/Alice|12301200", "5551234", "Alice");
    texts.SetLineStatus(3, "Offhook", false);
    texts.Activity(2, "caller-id 5551234/Alice|12301200");
    EXPECT_TRUE(seen.changed.empty());
    EXPECT_TRUE(seen.lines.empty());
    EXPECT_EQ(texts.Get(2).callId, "5551234/Alice|12301200");
    EXPECT_EQ(texts.Get(2).callerNumber, "5551234");
    EXPECT_EQ(texts.Get(2).callerName, "Alice");
    EXPECT_TRUE(texts.Deliver());
    EXPECT_EQ(seen.changed, (std::vector<int>{2, 3}));
    EXPECT_EQ(seen.lines, (std::vector<std::string>{"2 caller-id 5551234/Alice|12301200"}));
    EXPECT_FALSE(texts.Deliver());
    texts.SetLineStatus(2, "Hangup", true);
    EXPECT_EQ(texts.Get(2).callId, "");
    EXPECT_EQ(texts.Get(2).lineStatus, "Hangup");
}

TEST(ChannelTexts, TextsLongerThanTheirSlotAreCut) {
    ChannelTexts texts;
    texts.SetCallerId(0, std::string(400, '7'), std::string(100, '8'), std::string(100, '9'));
    EXPECT_EQ(texts.Get(0).callId, std::string(143, '7'));
    EXPECT_EQ(texts.Get(0).callerNumber, std::string(63, '8'));
    EXPECT_EQ(texts.Get(0).callerName, std::string(63, '9'));
}

TEST(ChannelTexts, UpdateKeepsWhatTheCallbackSetMeanwhile) {
    ChannelTexts texts;
    texts.Update(1, [&](ChannelView& v) {
        v.userStatus = "Menu";
        texts.SetLineStatus(1, "Offhook", false); // the callback, between read and write
    });
    EXPECT_EQ(texts.Get(1).userStatus, "Menu");
    EXPECT_EQ(texts.Get(1).lineStatus, "Offhook");
}

TEST(ChannelTexts, AFullRingDropsLinesAndReportsThemOnce) {
    ChannelTexts texts;
    Lines seen;
    texts.SetObserver(&seen);
    const std::size_t extra = 7;
    for (std::size_t i = 0; i < ChannelTexts::kActivityLines + extra; ++i)
        texts.Activity(0, "key " + std::to_string(i));
    EXPECT_EQ(texts.DroppedLines(), extra);
    texts.Deliver();
    ASSERT_EQ(seen.lines.size(), ChannelTexts::kActivityLines);
    EXPECT_EQ(seen.lines.front(), "0 key 0"); // the oldest are kept
    EXPECT_EQ(seen.notices,
              (std::vector<std::string>{"7 activity lines dropped while the output was not read"}));
    texts.Activity(0, "key again");
    texts.Deliver();
    EXPECT_EQ(seen.notices.size(), 1u);
}

// An observer whose Activity waits until it is let go.
class HeldObserver : public Lines {
  public:
    void Activity(int channel, const std::string& text) override {
        inside = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Lines::Activity(channel, text);
        ended = true;
    }
    std::atomic<bool> inside{false}, release{false}, ended{false};
};

// The window goes away while the feed thread is inside a delivery: taking the
// observer away returns only after that delivery has left the old observer.
TEST(ChannelTexts, SetObserverWaitsForTheDeliveryInProgress) {
    ChannelTexts texts;
    auto held = std::make_unique<HeldObserver>();
    texts.SetObserver(held.get());
    texts.Activity(0, "key 5");
    std::thread feed([&] { texts.Deliver(); });
    ASSERT_TRUE(PollUntil([&] { return held->inside.load(); }, std::chrono::milliseconds(1)));
    std::atomic<bool> detached{false};
    bool deliveryEndedFirst = false;
    std::thread window([&] {
        texts.SetObserver(nullptr);
        deliveryEndedFirst = held->ended;
        detached = true;
    });
    // Time for a SetObserver that does not wait to return while the delivery
    // is still held; one that waits cannot return before the release.
    for (int i = 0; i < 100 && !detached; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(detached.load());
    held->release = true;
    window.join();
    feed.join();
    EXPECT_TRUE(deliveryEndedFirst);
    EXPECT_EQ(held->lines, (std::vector<std::string>{"0 key 5"}));
    held.reset();
    texts.Activity(0, "key 6");
    texts.SetLineStatus(0, "Hangup", true);
    EXPECT_FALSE(texts.Deliver());
}

// Observers set and taken away (and destroyed at once) while the feed thread
// delivers without pause: no delivery reaches an observer after it is gone.
TEST(ChannelTexts, ObserversComeAndGoWhileTheFeedDelivers) {
    ChannelTexts texts;
    std::atomic<bool> stop{false};
    std::thread feed([&] {
        while (!stop)
            texts.Deliver();
    });
    for (int round = 0; round < 200; ++round) {
        auto seen = std::make_unique<Lines>();
        texts.SetObserver(seen.get());
        for (int i = 0; i < 8; ++i) {
            texts.Activity(i % 4, "key " + std::to_string(i));
            texts.SetLineStatus(i % 4, "Offhook", false);
        }
        texts.SetObserver(nullptr);
        seen.reset();
    }
    stop = true;
    feed.join();
}

// The console's event queue is bounded: a burst beyond it drops events and
// counts them (the feed thread reports the count).
class EventQueue : public ConsoleFixture {};

// Close tells a console that was not open from an engine that failed to
// close; after a failed close the console is still open and can close later.
TEST_F(EventQueue, CloseTellsNotOpenFromAFailedEngineClose) {
    StartConsole();
    ASSERT_TRUE(console_->IsOpen());
    engine_.FailClose(LC_ERR_BUSY);
    EXPECT_EQ(console_->Close(), IvrConsole::CloseResult::EngineRefused);
    EXPECT_EQ(Calls().LastResult(), LC_ERR_BUSY);
    EXPECT_TRUE(console_->IsOpen());
    EXPECT_EQ(console_->Calls().Texts().Rows(), 4);
    engine_.FailClose(LC_OK);
    EXPECT_EQ(console_->Close(), IvrConsole::CloseResult::Closed);
    EXPECT_FALSE(console_->IsOpen());
    EXPECT_EQ(console_->Close(), IvrConsole::CloseResult::NotOpen);
}

TEST_F(EventQueue, ABurstBeyondTheQueueIsCounted) {
    StartConsole();
    std::size_t pushed = 0;
    while (Calls().DroppedEvents() == 0 && pushed < 100000) {
        engine_.Raise(EVT_DTMF, 0, '5');
        ++pushed;
    }
    EXPECT_EQ(Calls().DroppedEvents(), 1u);
    EXPECT_GE(pushed, 240u * 4u); // every channel starting a call, its keys and its hang-up at once
    Drain();
    engine_.Raise(EVT_DTMF, 0, '5'); // room again
    EXPECT_EQ(Calls().DroppedEvents(), 1u);
}

// The lines of one delivery reach the output in one write, not one each.
TEST(HeadlessLog, TheLinesOfOneDeliveryAreWrittenTogether) {
    struct Sink {
        int writes = 0;
        std::string text;
    } sink;
    cookie_io_functions_t io{};
    io.write = [](void* cookie, const char* data, size_t size) -> ssize_t {
        auto* s = static_cast<Sink*>(cookie);
        ++s->writes;
        s->text.append(data, size);
        return static_cast<ssize_t>(size);
    };
    std::FILE* out = fopencookie(&sink, "w", io);
    ASSERT_NE(out, nullptr);
    {
        LogStream stream(out);
        LogActivity log(stream);
        ChannelTexts texts;
        texts.SetObserver(&log);
        for (int i = 0; i < 10; ++i)
            texts.Activity(i, "key 5");
        ASSERT_TRUE(texts.Deliver());
        EXPECT_EQ(sink.writes, 1);
        for (int i = 0; i < 10; ++i)
            EXPECT_NE(sink.text.find("ch " + std::to_string(i + 1) + " key 5\n"), std::string::npos) << i;
    }
    std::fclose(out);
}

// The headless log on a pipe nobody reads: the callback's lines pile up in
// the ring and the callback returns at once; once the pipe is read again the
// log says how many lines were lost.
TEST(HeadlessLog, AStalledOutputDropsLinesWithoutHoldingTheCallback) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fcntl(fds[1], F_SETPIPE_SZ, 4096);
    std::FILE* out = fdopen(fds[1], "w");
    ASSERT_NE(out, nullptr);
    LogStream stream(out);
    LogActivity log(stream);
    ChannelTexts texts;
    texts.SetObserver(&log);
    std::atomic<bool> stop{false};
    std::thread feed([&] {
        while (!stop)
            if (!texts.Deliver())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        texts.Deliver();
    });
    // Far more than the pipe and the ring hold, from the "callback": it never waits.
    const std::size_t total = ChannelTexts::kActivityLines * 3;
    for (std::size_t i = 0; i < total; ++i)
        texts.Activity(1, "line Offhook");
    EXPECT_GT(texts.DroppedLines(), 0u);
    std::mutex readMutex;
    std::string read;
    std::thread reader([&] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) {
            std::lock_guard lock(readMutex);
            read.append(buffer, static_cast<std::size_t>(n));
        }
    });
    const std::string notice = "ivrdesk: " + std::to_string(texts.DroppedLines()) +
                               " activity lines dropped while the output was not read\n";
    EXPECT_TRUE(PollUntil(
        [&] {
            std::lock_guard lock(readMutex);
            return read.find(notice) != std::string::npos;
        },
        std::chrono::milliseconds(5)));
    stop = true;
    feed.join();
    std::fclose(out);
    reader.join();
    EXPECT_EQ(read.find("dropped"), read.rfind("dropped")); // reported once
}

} // namespace
} // namespace ivr::test
