// SPDX-License-Identifier: Apache-2.0
// Tests over the real sockets: driver requests, audio frames and a control session.
#include "phone_client.h"
#include "sim_harness.h"
#include "test_decoders.h"

#include <gtest/gtest.h>
#include <spandsp.h>

#include <chrono>

using namespace simtest;

namespace {

// Each test starts a whole simulator on its own fresh folder and drives it from outside through
// real Unix sockets: the engine side sends binary requests and reads audio on the card sockets,
// while control clients exchange text lines. An action on one side is checked on the other, so a
// ring typed by a client must surface as an eventfd signal, a port state and audio. The last three
// tests check how simulators share or fight over a folder. The two layouts give ports 0-7 and
// 0-15, which the control session numbers as channels 1-8 and 9-24.
const std::vector<std::string> kCards = {"OOOOSSSS", "OSXXOOOOSSSSOOOO"};

std::string card8(const std::string& dir) {
    return dir + "/" + sim::kClass8 + "/card00";
}
std::string card16(const std::string& dir) {
    return dir + "/" + sim::kClass16 + "/card00";
}

// Waits until the eventfd is signalled, then resets it.
bool wait_event(int efd, int timeout_ms) {
    // The poll supplies the timeout, because the tests create their eventfds non-blocking and a
    // bare read would fail at once if the signal had not come yet.
    pollfd p{efd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0)
        return false;
    uint64_t n;
    // Reading returns the whole 64-bit count and sets it back to zero, so several signals before
    // this call count as one.
    return read(efd, &n, sizeof n) == sizeof n;
}

TEST(CardSockets, AnswerDriverRequestsAndRefuseASecondEngine) {
    const std::string dir = fresh_dir("sim-sockets");
    SimHarness h(dir, kCards);
    ASSERT_TRUE(h.opened);
    const int control = connect_card(card8(dir), "control");
    ASSERT_GE(control, 0);
    const int efd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const uint8_t usa = static_cast<uint8_t>(*sim::find_country("USA") + 2);
    // The eventfd travels with this request, and the kernel gives the server its own descriptor
    // for it. The reply is 17 bytes, 1 + 2 x 8 ports: after the leading 1 comes one byte per port,
    // 2 for O and 1 for S, then eight more bytes.
    EXPECT_EQ(driver_call(control, {2, usa, 0, 0, 0, 0}, efd),
              (Bytes{1, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(driver_call(control, {17, 0}), Bytes{0});
    // With no change pending the reply is 8, one past the last port number. After port 3 changes,
    // the same request below answers 3.
    EXPECT_EQ(driver_call(control, {7, 0}), Bytes{8});
    EXPECT_EQ(driver_call(control, {84, 4, 64, 4}), Bytes{4});
    EXPECT_EQ(driver_call(control, {87, 4, 9, 1, 2}), (Bytes{1, 0, 2}));

    const int second = connect_card(card8(dir), "control");
    bool closed = false;
    // The refusal shows as a connection that gets closed, not as a reply, so the test waits for
    // the end of the stream. A timeout would leave closed false and fail the check.
    receive(second, 2000, &closed);
    EXPECT_TRUE(closed) << "a second engine is refused";
    close(second);

    const int other = connect_card(card16(dir), "control");
    const Bytes info = driver_call(other, {2, usa, 0, 0, 0, 0});
    // 33 bytes is 1 + 2 x 16 ports. Only the first 17 are compared: the leading 1 and the port
    // kinds, where the two X positions read 0.
    ASSERT_EQ(info.size(), 33u);
    EXPECT_EQ(Bytes(info.begin(), info.begin() + 17),
              (Bytes{1, 2, 1, 0, 0, 2, 2, 2, 2, 1, 1, 1, 1, 2, 2, 2, 2}));

    // The FXO port goes off-hook: the change is signalled and reported.
    EXPECT_EQ(driver_call(control, {18, 3}), Bytes{0});
    EXPECT_TRUE(wait_event(efd, 2000));
    EXPECT_EQ(driver_call(control, {7, 0}), Bytes{3});
    EXPECT_EQ(driver_call(control, {17, 3}), Bytes{1});
    close(other);
    close(control);
    close(efd);
}

TEST(CardSockets, AudioFramesEveryTenMillisecondsWithoutBacklog) {
    const std::string dir = fresh_dir("sim-audio");
    SimHarness h(dir, kCards);
    ASSERT_TRUE(h.opened);
    const int control = connect_card(card16(dir), "control");
    ASSERT_EQ(driver_call(control, {2, 71, 0, 0, 0, 0}).size(), 33u);
    const int audio = connect_card(card16(dir), "audio");
    ASSERT_GE(audio, 0);
    const auto start = std::chrono::steady_clock::now();
    int frames = 0;
    while (frames < 30) {
        const Bytes f = receive(audio, 1000);
        ASSERT_EQ(f.size(), 16u * 80) << "one frame of ports x 80 bytes";
        ++frames;
        // 0xFF is the mu-law code of zero, so the engine side sends back silence of the same frame
        // size.
        const Bytes back(16 * 80, 0xFF);
        send(audio, back.data(), back.size(), MSG_NOSIGNAL);
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    // 30 frames of 10 ms take about 300 ms; the lower limit leaves room for frames that were
    // already waiting or for uneven scheduling.
    EXPECT_GE(ms, 200) << "frames are paced, not sent at once";

    // An engine that stops reading for a second finds only a few frames queued.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    int queued = 0;
    // A timeout of 0 makes receive return at once, so the loop ends when the queue is empty. A
    // second of unread audio is about 100 frames, far above the limit of 30.
    while (!receive(audio, 0).empty())
        ++queued;
    EXPECT_LT(queued, 30);
    RecordProperty("queued_frames", queued);
    close(audio);
    close(control);
}

TEST(ControlSession, RingWithCallerIdReachesTheCardAndTheWatchers) {
    const std::string dir = fresh_dir("sim-session");
    SimHarness h(dir, kCards);
    ASSERT_TRUE(h.opened);
    const int control = connect_card(card8(dir), "control");
    const int efd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_EQ(driver_call(control, {2, 71, 0, 0, 0, 0}, efd).size(), 17u);
    // The audio socket is opened before the ring so that the caller-ID burst cannot pass unheard.
    const int audio = connect_card(card8(dir), "audio");

    auto phone = sim::ControlClient::connect(dir);
    ASSERT_TRUE(phone);
    const auto status = phone->request("status");
    ASSERT_TRUE(status);
    ASSERT_EQ(status->size(), 25u);
    EXPECT_EQ(status->back(), "ok 24 channels");
    // Index 10 is channel 11, which is port 2 of the second card (11 - 8 - 1), an X in its layout.
    // The 25 lines are 24 channels and the closing ok line.
    EXPECT_EQ((*status)[10], "11 absent");

    auto watcher = sim::ControlClient::connect(dir);
    ASSERT_TRUE(watcher);
    // The watch must be confirmed before the ring is requested, or the ringing line could be
    // missed. A connection of its own keeps event lines apart from the replies to phone.
    ASSERT_EQ(watcher->request("watch"), std::vector<std::string>{"ok watching"});
    EXPECT_EQ(phone->request("ring 1 5551234 \"John Smith\""), std::vector<std::string>{"ok"});
    EXPECT_TRUE(wait_line(*watcher, "ringing 1", 2000));
    EXPECT_TRUE(wait_event(efd, 2000));
    EXPECT_EQ(driver_call(control, {7, 0}), Bytes{0});
    EXPECT_EQ(driver_call(control, {17, 0}), Bytes{0x04});

    // The caller-ID burst arrives in port 0's column between the rings.
    AdsiCapture rx(ADSI_STANDARD_CLASS);
    // The deadline bounds the wait if no message is ever decoded; a single receive blocks for a
    // second at most.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    while (rx.messages == 0 && std::chrono::steady_clock::now() < end) {
        const Bytes f = receive(audio, 1000);
        if (f.size() != 640)
            continue;
        std::vector<int16_t> samples(80);
        // A frame holds sample k of all eight ports side by side, so port 0 is found at bytes 0,
        // 8, 16 and so on up to 632.
        for (size_t k = 0; k < 80; ++k)
            samples[k] = ulaw_to_linear(f[0 + k * 8]);
        rx.feed(samples);
    }
    ASSERT_EQ(rx.messages, 1);
    EXPECT_EQ(rx.field(MCLASS_CALLER_NUMBER), "5551234");
    EXPECT_EQ(rx.field(MCLASS_CALLER_NAME), "John Smith");

    // The engine answers, then goes away: the line is released.
    EXPECT_EQ(driver_call(control, {18, 0}), Bytes{0});
    EXPECT_TRUE(wait_line(*watcher, "answered 1", 2000));
    close(audio);
    close(control);
    EXPECT_TRUE(wait_line(*watcher, "released 1", 2000));
    EXPECT_EQ(phone->request("lift 2"), std::vector<std::string>{"error channel 2 is not an FXS set"});
    close(efd);
}

TEST(CardSockets, StaleCardSocketsOfAnEarlierRunAreRemoved) {
    const std::string dir = fresh_dir("sim-stale");
    const std::string stale = dir + "/" + sim::kClass8 + "/card03";
    std::string error;
    ASSERT_TRUE(sim::make_folders(dir + "/" + sim::kClass8, error)) << error;
    const int fd = sim::listen_unix(stale, SOCK_SEQPACKET, error);
    ASSERT_GE(fd, 0) << error;
    // Closing a Unix listener does not unlink its path. Number 03 is chosen because a simulator
    // with one card creates only card00, so nothing but a cleanup would touch this file.
    close(fd); // the file stays, nobody answers
    SimHarness h(dir, {"OOOOSSSS"});
    ASSERT_TRUE(h.opened);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + sim::kClass8 + "/card00"));
}

TEST(ControlSession, SecondSimulatorOnTheSameFolderIsRefused) {
    const std::string dir = fresh_dir("sim-twice");
    SimHarness h(dir, {"OOOOSSSS"});
    ASSERT_TRUE(h.opened);
    sim::Simulator other({"OOOOSSSS"}, 0);
    sim::Server server(other, dir);
    std::string error;
    // This server is only opened, never run: the refusal has to come from open itself while the
    // harness still holds the folder.
    EXPECT_FALSE(server.open(error));
    EXPECT_NE(error.find("another linecard-sim"), std::string::npos);
}

TEST(ControlSession, ProgramWithOtherSocketNamesSharesTheFolderAndLeavesTheOthersSockets) {
    const std::string dir = fresh_dir("sim-shared");
    SimHarness h(dir, {"OOOOSSSS"});
    ASSERT_TRUE(h.opened);
    {
        sim::Simulator other({"OOOOOOOO"}, 0);
        // The three names are the prefix of the card sockets, the control socket and the program
        // name used in the refusal text.
        sim::Server server(other, dir, {"other", "other-control", "other-program"});
        std::string error;
        ASSERT_TRUE(server.open(error)) << error;
        EXPECT_TRUE(std::filesystem::exists(dir + "/" + sim::kClass8 + "/other00"));
        EXPECT_TRUE(std::filesystem::exists(dir + "/other-control"));
        sim::Server again(other, dir, {"other", "other-control", "other-program"});
        EXPECT_FALSE(again.open(error));
        EXPECT_NE(error.find("another other-program"), std::string::npos);
    }
    // Leaving the block destroyed both servers, which must remove the sockets under their own
    // names and leave those of the harness, still running, in place.
    EXPECT_FALSE(std::filesystem::exists(dir + "/" + sim::kClass8 + "/other00"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + sim::kClass8 + "/card00"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/control"));
}

} // namespace
