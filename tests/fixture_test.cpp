// The fixture itself: a test process that dies, however it dies, leaves no
// server and no scene running.

#include "fixture/headless.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using namespace headless;

TEST(Fixture, KilledTestLeavesNoServerAndNoSceneRunning)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t test = fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        // Stands in for a test that is killed while scene runs.
        close(fds[0]);
        try {
            Server server;
            Scene scene(server);
            scene.wait_for_frames(Ms(20000));
            dprintf(fds[1], "%d %d %s %s\n", server.pid(), scene.process().pid(),
                    server.display_name().c_str(), server.dir().path().c_str());
            pause();
        } catch (const std::exception &e) {
            dprintf(fds[1], "%s\n", e.what());
        }
        _exit(1);
    }
    close(fds[1]);
    // One line: what it started, or why it could not.
    FILE *in = fdopen(fds[0], "r");
    char report[8192] = "";
    if (!std::fgets(report, sizeof report, in))
        std::strcpy(report, "it reported nothing");
    std::fclose(in);
    int server_pid = 0, scene_pid = 0;
    char display[32] = "", dir[4096] = "";
    bool started =
        std::sscanf(report, "%d %d %31s %4095s", &server_pid, &scene_pid, display, dir) == 4;
    kill(test, SIGKILL);
    waitpid(test, nullptr, 0);
    ASSERT_TRUE(started) << "the stand-in test did not get scene presenting frames: " << report;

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
    // The stand-in's directory is the one thing it could not clean up itself.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);

    // The display is free again, so a server of another test may hold the
    // lock by now; it names the server that holds it.
    std::string lock = std::string("/tmp/.X") + (display + 1) + "-lock";
    EXPECT_NE(std::atoi(read_file(lock).c_str()), server_pid)
        << "the server left its lock file " << lock;
}
