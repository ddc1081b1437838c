// SPDX-License-Identifier: Apache-2.0
// Single-instance lock: held by another process gives 4, free again when that
// process dies; a lock file that cannot be created gives 1.
#include "instance_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "linecard.h"
#include "socket_fake_card.h"

namespace lc::platform {
namespace {

TEST(InstanceLock, AnotherProcessHoldsIt) {
    test::DeviceDir dir;
    const std::string path = dir.path() + "/linecard.lock";
    int toChild[2], toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    pid_t child = ::fork();
    if (child == 0) {
        InstanceLock lock;
        char c = lock.acquire(path) == LC_OK ? 'y' : 'n';
        (void)!::write(toParent[1], &c, 1);
        (void)!::read(toChild[0], &c, 1); // hold until told, then die without releasing
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(toParent[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    InstanceLock lock;
    EXPECT_EQ(lock.acquire(path), LC_ERR_BUSY);
    EXPECT_FALSE(lock.held());
    (void)!::write(toChild[1], "x", 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(lock.acquire(path), LC_OK); // no stale lock
    InstanceLock second;
    EXPECT_EQ(second.acquire(path), LC_ERR_BUSY); // also within one process
    lock.release();
    EXPECT_EQ(second.acquire(path), LC_OK);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]})
        ::close(fd);
}

TEST(InstanceLock, UncreatableFileGivesOne) {
    InstanceLock lock;
    EXPECT_EQ(lock.acquire("/nonexistent-folder/linecard.lock"), LC_ERR_INSTANCE);
}

} // namespace
} // namespace lc::platform
