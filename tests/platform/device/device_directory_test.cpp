// SPDX-License-Identifier: Apache-2.0
// Device directory: class folders, name order, 8-port cards first, errno
// when neither class folder exists.
#include "device_directory.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "socket_fake_card.h"

namespace lc::platform {
namespace {

void MakeSocket(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
}

TEST(DeviceDirectory, NeitherClassFolderGivesErrno) {
    test::DeviceDir dir(false);
    CardList list = ListCards(dir.path());
    EXPECT_EQ(list.error, ENOENT);
    EXPECT_TRUE(list.cards.empty());
    EXPECT_EQ(ListCards(dir.path() + "/missing").error, ENOENT);
}

TEST(DeviceDirectory, EightPortCardsFirstEachClassInNameOrder) {
    test::DeviceDir dir;
    MakeSocket(dir.cardPath(16, "card00"));
    MakeSocket(dir.cardPath(8, "card10"));
    MakeSocket(dir.cardPath(8, "card02"));
    MakeSocket(dir.cardPath(8, "Card99")); // 'C' sorts before 'c'
    std::ofstream(dir.cardPath(8, "notes.txt")) << "not a socket";
    CardList list = ListCards(dir.path());
    ASSERT_EQ(list.error, 0);
    ASSERT_EQ(list.cards.size(), 4u);
    EXPECT_EQ(list.cards[0].path, dir.cardPath(8, "Card99"));
    EXPECT_EQ(list.cards[1].path, dir.cardPath(8, "card02"));
    EXPECT_EQ(list.cards[2].path, dir.cardPath(8, "card10"));
    EXPECT_EQ(list.cards[3].path, dir.cardPath(16, "card00"));
    EXPECT_EQ(list.cards[0].ports, 8u);
    EXPECT_EQ(list.cards[3].ports, 16u);
}

TEST(DeviceDirectory, OneClassFolderIsEnough) {
    test::DeviceDir dir(false);
    ASSERT_EQ(::mkdir((dir.path() + "/" + kClass16Port).c_str(), 0755), 0);
    CardList list = ListCards(dir.path());
    EXPECT_EQ(list.error, 0);
    EXPECT_TRUE(list.cards.empty());
}

TEST(DeviceDirectory, EnvironmentVariable) {
    ::setenv("LINECARD_DEVICE_DIR", "/tmp/somewhere", 1);
    EXPECT_EQ(DeviceDirectory(), "/tmp/somewhere");
    ::setenv("LINECARD_DEVICE_DIR", "", 1);
    EXPECT_EQ(DeviceDirectory(), "/run/linecard");
    ::unsetenv("LINECARD_DEVICE_DIR");
    EXPECT_EQ(DeviceDirectory(), "/run/linecard");
}

} // namespace
} // namespace lc::platform
