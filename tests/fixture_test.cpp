// The fixture itself: a test process that dies, however it dies, leaves no
// server (nor a compositor's XWayland or session bus) and no scene running.

#include "scene_test.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using namespace headless;

class Fixture : public ::testing::TestWithParam<Server::Kind>
{
};

INSTANTIATE_TEST_SUITE_P(, Fixture, every_server, server_name);

TEST_P(Fixture, KilledTestLeavesNoServerAndNoSceneRunning)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t test = fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        // Stands in for a test that is killed while scene runs.
        close(fds[0]);
        try {
            Server server(GetParam());
            Scene scene(server);
            scene.wait_for_picture(half_green, colour_tolerance, Ms(20000));
            dprintf(fds[1], "%d %d %s %s\n", server.pid(), scene.process().pid(),
                    server.display_name().c_str(), server.dir().path().c_str());
            pause();
        } catch (...) {
        }
        _exit(1);
    }
    close(fds[1]);
    FILE *in = fdopen(fds[0], "r");
    int server_pid = 0, scene_pid = 0;
    char display[32] = "", dir[4096] = "";
    bool started = std::fscanf(in, "%d %d %31s %4095s", &server_pid, &scene_pid, display, dir) == 4;
    std::fclose(in);
    kill(test, SIGKILL);
    waitpid(test, nullptr, 0);
    ASSERT_TRUE(started) << "the stand-in test did not get scene running";

    // Both come back to this process when their parent dies; wait for them.
    for (int pid : {server_pid, scene_pid}) {
        auto deadline = Clock::now() + Ms(5000);
        pid_t got = 0;
        while (got == 0 && Clock::now() < deadline) {
            got = waitpid(pid, nullptr, WNOHANG);
            if (got == 0)
                usleep(10000);
        }
        if (got != pid)
            kill(pid, SIGKILL);
        EXPECT_EQ(got, pid) << "expected process " << pid
                            << (pid == server_pid ? " (the server)" : " (scene)")
                            << " to end within 5 s of its test; it was still running";
    }
    // What the server started, a compositor's XWayland and bus, stays in its
    // group.
    auto deadline = Clock::now() + Ms(5000);
    while (kill(-server_pid, 0) == 0 && Clock::now() < deadline) {
        while (waitpid(-server_pid, nullptr, WNOHANG) > 0) {
        }
        usleep(10000);
    }
    bool left = kill(-server_pid, 0) == 0;
    if (left)
        kill(-server_pid, SIGKILL);
    EXPECT_FALSE(left) << "expected nothing left in the server's process group within 5 s of "
                          "its test; something was still running";
    // The stand-in's directory is the one thing it could not clean up itself.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);

    // A test running beside this one may have taken the display since, or a
    // server killed there left its lock: only a lock naming this server is
    // one that it left behind.
    std::string lock = std::string("/tmp/.X") + (display + 1) + "-lock";
    EXPECT_NE(std::atol(read_file(lock).c_str()), server_pid)
        << "the server left its lock file " << lock;
}
