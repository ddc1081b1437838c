// The headless host: its timers, the program folder, the single-instance
// lock and the ivrdesk command line.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "headless_scheduler.h"
#include "instance_lock.h"
#include "program_folder.h"
#include "temp_home.h"

namespace ivr::test {
namespace {

TEST(HeadlessScheduler, TicksRunOnTheLoopThreadUntilStopped) {
    HeadlessScheduler scheduler;
    std::atomic<int> ticks{0};
    const auto loopThread = std::this_thread::get_id();
    std::atomic<bool> otherThread{false};
    scheduler.SetTickHandler([&](int channel) {
        if (std::this_thread::get_id() != loopThread)
            otherThread = true;
        if (channel == 3 && ++ticks == 3)
            scheduler.StopTimer(3);
    });
    std::thread starter([&] { scheduler.StartTimer(3); });
    starter.join();
    int waits = 0;
    scheduler.RunUntil([&](std::chrono::milliseconds sleep) {
        std::this_thread::sleep_for(sleep);
        return ticks >= 3 || ++waits > 5000;
    });
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(otherThread);
}

TEST(ProgramFolder, HomeThenEnvironmentThenExecutable) {
    EXPECT_EQ(ProgramFolder(std::string("/srv/ivr")), "/srv/ivr/");
    EXPECT_EQ(ProgramFolder(std::string("/srv/ivr/")), "/srv/ivr/");
    setenv("IVRDESK_HOME", "/opt/ivr", 1);
    EXPECT_EQ(ProgramFolder(std::nullopt), "/opt/ivr/");
    unsetenv("IVRDESK_HOME");
    const std::string own = ProgramFolder(std::nullopt);
    EXPECT_EQ(own.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(own + "console_host_test"));
}

TEST(InstanceLock, SecondLockOnSameFolderFails) {
    TempHome home;
    InstanceLock first(home.Folder());
    ASSERT_TRUE(first.Acquired());
    InstanceLock second(home.Folder());
    EXPECT_FALSE(second.Acquired());
    InstanceLock other(home.Folder() + "x/");
    EXPECT_TRUE(other.Acquired());
}

// Runs ivrdesk with `args`; returns the exit status and fills `out`.
int RunIvrdesk(const std::string& args, std::string& out) {
    const std::string cmd = std::string(IVRDESK_PATH) + " " + args + " 2>&1";
    std::FILE* p = popen(cmd.c_str(), "r");
    char buffer[512];
    out.clear();
    while (std::fgets(buffer, sizeof buffer, p))
        out += buffer;
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Ivrdesk, HelpAndVersionOpenNothing) {
    std::string out;
    EXPECT_EQ(RunIvrdesk("--help", out), 0);
    EXPECT_NE(out.find("--headless"), std::string::npos);
    EXPECT_EQ(RunIvrdesk("--version", out), 0);
    EXPECT_EQ(out.rfind("ivrdesk ", 0), 0u);
    EXPECT_EQ(RunIvrdesk("--bogus", out), 2);
}

TEST(Ivrdesk, MissingHomeIsRefused) {
    std::string out;
    EXPECT_EQ(RunIvrdesk("--headless --home /nonexistent/ivr", out), 1);
    EXPECT_NE(out.find("does not exist"), std::string::npos);
}

TEST(Ivrdesk, SigtermClosesAndExitsZero) {
    TempHome home;
    const std::string log = home.File("out.txt");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::freopen(log.c_str(), "w", stdout);
        std::freopen((log + ".err").c_str(), "w", stderr);
        setenv("LINECARD_DEVICE_DIR", home.File("nodev").c_str(), 1);
        execl(IVRDESK_PATH, "ivrdesk", "--headless", "--home", home.Folder().c_str(), nullptr);
        _exit(127);
    }
    // Wait until it has written CONFIG_FILE_PATH (start-up reached the loop soon after).
    for (int i = 0; i < 1000 && !std::filesystem::exists(home.File("Config.ini")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(home.Get("out.txt").find("ivrdesk: closed"), std::string::npos);
}

} // namespace
} // namespace ivr::test
