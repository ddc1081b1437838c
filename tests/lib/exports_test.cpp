// SPDX-License-Identifier: Apache-2.0
// The exported functions of liblinecard.so: no device directory, no card,
// the lock held by another process, and a card served by another process
// over the device sockets (open, events, commands, close).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "event_wait.h"
#include "instance_lock.h"
#include "linecard.h"
#include "socket_fake_card.h"

namespace lc::test {
namespace {

// A child process that serves one 8-port card until its pipe closes.
class CardProcess {
  public:
    CardProcess(const DeviceDir& dir, const std::string& types) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(stop_) != 0)
            std::abort();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(stop_[1]);
            auto card = std::make_shared<FakeCard>(types);
            card->portStatus[0] = 0;
            {
                SocketFakeCard server(dir.cardPath(static_cast<unsigned>(types.size()), "card00"), card);
                (void)!::write(ready[1], "r", 1);
                char c;
                (void)!::read(stop_[0], &c, 1);
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(stop_[0]);
        char c = 0;
        if (::read(ready[0], &c, 1) != 1)
            std::abort();
        ::close(ready[0]);
    }
    ~CardProcess() {
        ::close(stop_[1]);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

  private:
    pid_t pid_ = -1;
    int stop_[2] = {-1, -1};
};

struct Collected {
    std::mutex mutex;
    std::vector<std::pair<uint16_t, uint16_t>> events; // code, channel
    std::vector<uint8_t> portList;
    size_t count(uint16_t code) {
        std::lock_guard lock(mutex);
        size_t n = 0;
        for (auto& e : events)
            n += e.first == code;
        return n;
    }
};

uint32_t Collect(uint32_t word, uintptr_t value, uintptr_t user) {
    auto* c = reinterpret_cast<Collected*>(user);
    std::lock_guard lock(c->mutex);
    c->events.emplace_back(LC_EventCode(word), LC_EventChannel(word));
    if (LC_EventCode(word) == EVT_PORT_LIST) {
        const auto* p = reinterpret_cast<const uint8_t*>(value);
        c->portList.assign(p, p + 16);
    }
    return 0;
}

const OpenSettings kSettings{69, 1, 160};

TEST(Exports, NoDeviceDirectoryGivesErrno) {
    DeviceDir dir(false);
    ::setenv("LINECARD_DEVICE_DIR", dir.path().c_str(), 1);
    EXPECT_EQ(LC_DeviceIoOpen(&Collect, 0, &kSettings), static_cast<uint32_t>(ENOENT));
    EXPECT_EQ(LC_DeviceIoClose(), LC_ERR_NOT_OPEN);
}

TEST(Exports, NoCardGivesTwo) {
    DeviceDir dir;
    ::setenv("LINECARD_DEVICE_DIR", dir.path().c_str(), 1);
    EXPECT_EQ(LC_DeviceIoOpen(&Collect, 0, &kSettings), LC_ERR_NO_CARD);
    uint8_t out = 0;
    EXPECT_EQ(LC_DeviceIoControl(CMD_GET_TONE, 0, nullptr, 0, &out, 1), LC_ERR_CHANNEL);
}

TEST(Exports, LockHeldByAnotherProcessGivesFour) {
    DeviceDir dir;
    CardProcess card(dir, "OOOOSSSS");
    ::setenv("LINECARD_DEVICE_DIR", dir.path().c_str(), 1);
    int toChild[2], toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    pid_t child = ::fork();
    if (child == 0) {
        platform::InstanceLock lock;
        char c = lock.acquire(dir.path() + "/linecard.lock") == LC_OK ? 'y' : 'n';
        (void)!::write(toParent[1], &c, 1);
        (void)!::read(toChild[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(toParent[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    Collected collected;
    EXPECT_EQ(LC_DeviceIoOpen(&Collect, reinterpret_cast<uintptr_t>(&collected), &kSettings), LC_ERR_BUSY);
    EXPECT_TRUE(collected.events.empty());
    (void)!::write(toChild[1], "x", 1);
    ::waitpid(child, nullptr, 0);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]})
        ::close(fd);
}

TEST(Exports, OpensACardServedByAnotherProcess) {
    DeviceDir dir;
    CardProcess card(dir, "OOOOSSSS");
    ::setenv("LINECARD_DEVICE_DIR", dir.path().c_str(), 1);
    Collected collected;
    ASSERT_EQ(LC_DeviceIoOpen(&Collect, reinterpret_cast<uintptr_t>(&collected), &kSettings), LC_OK);
    EXPECT_EQ(LC_DeviceIoOpen(&Collect, reinterpret_cast<uintptr_t>(&collected), &kSettings), LC_ERR_BUSY);
    EXPECT_EQ(collected.count(EVT_CARD_STATUS), 1u);
    EXPECT_EQ(collected.count(EVT_CHANNEL_AUDIO), 8u);
    EXPECT_EQ(collected.portList[0], 'O');
    EXPECT_EQ(collected.portList[8], 'S');
    ASSERT_TRUE(WaitFor(
        [&] { return collected.count(EVT_LINE_STATE) == 4 && collected.count(EVT_FXS_ONHOOK) == 4; }));
    EXPECT_EQ(LC_DeviceIoControl(CMD_FXO_OFFHOOK, 0, nullptr, 0, nullptr, 0), LC_OK);
    EXPECT_EQ(LC_DeviceIoControl(CMD_FXO_OFFHOOK, 4, nullptr, 0, nullptr, 0), LC_ERR_CHANNEL);
    uint8_t out = 0;
    EXPECT_EQ(LC_DeviceIoControl(CMD_GET_TONE, 0, nullptr, 0, nullptr, 0), LC_ERR_BAD_BUFFER);
    EXPECT_EQ(LC_DeviceIoControl(CMD_GET_DETECT, 0, nullptr, 0, &out, 1), LC_OK);
    EXPECT_EQ(out, 0x10);
    // The tick count advances while open.
    const uint64_t ticks = LC_TickCount();
    EXPECT_TRUE(WaitFor([&] { return LC_TickCount() > ticks; }));
    EXPECT_EQ(LC_DeviceIoClose(), LC_OK);
    EXPECT_EQ(LC_DeviceIoClose(), LC_ERR_NOT_OPEN);
}

} // namespace
} // namespace lc::test
