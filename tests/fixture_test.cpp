// The fixture itself: a test process that dies, however it dies, leaves no
// server (nor a compositor's XWayland or session bus) and no scene running; a
// killed compositor leaves no display lock it did not take.

#include "scene_test.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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
        // Stands in for a test that is killed while scene runs. What its
        // server leaves as it ends, a compositor's XWayland, comes back to it
        // to reap, not to this process, which is waiting for its report.
        close(fds[0]);
        try {
            adopt_orphans();
            Server server(GetParam());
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
    // One line: what it started, or why it could not, within the time a
    // server and scene take to start and end.
    constexpr Ms report_limit(60000);
    pollfd readable{fds[0], POLLIN, 0};
    FILE *in = fdopen(fds[0], "r");
    char report[8192] = "";
    if (poll(&readable, 1, static_cast<int>(report_limit.count())) != 1)
        std::snprintf(report, sizeof report, "it reported nothing within %ld ms",
                      static_cast<long>(report_limit.count()));
    else if (!std::fgets(report, sizeof report, in))
        std::strcpy(report, "it ended without a report");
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
        pid_t got = 0;
        wait_until(Ms(5000), [&] { return (got = waitpid(pid, nullptr, WNOHANG)) != 0; });
        // Still a child of this process, and so still that process: a pid
        // that is not may already name another test's.
        if (got == 0)
            kill(pid, SIGKILL);
        EXPECT_EQ(got, pid) << "expected process " << pid
                            << (pid == server_pid ? " (the server)" : " (scene)")
                            << " to end within 5 s of its test; it was still running";
    }
    // What the server started, a compositor's XWayland and bus, stays in its
    // group.
    wait_until(Ms(5000), [&] {
        while (waitpid(-server_pid, nullptr, WNOHANG) > 0) {
        }
        return kill(-server_pid, 0) != 0;
    });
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

// A killed compositor leaves its displays' locks and sockets, which the
// fixture removes; a lock that anyone else wrote in /tmp naming the
// compositor, for a display it never took, leaves that display's socket be.
class KilledCompositor : public ::testing::TestWithParam<Server::Kind>
{
};

INSTANTIATE_TEST_SUITE_P(, KilledCompositor,
                         ::testing::Values(Server::Kind::weston_xwayland,
                                           Server::Kind::mutter_xwayland),
                         server_name);

TEST_P(KilledCompositor, LeavesTheSocketsOfDisplaysItNeverTook)
{
    Server server(GetParam());
    int number = 900;
    auto taken = [](int n) {
        return std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
               std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n));
    };
    while (taken(number))
        ++number;
    const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    const std::string socket_path = "/tmp/.X11-unix/X" + std::to_string(number);
    // Another server's socket, and a lock naming the compositor beside it.
    const int other = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    ASSERT_EQ(bind(other, reinterpret_cast<sockaddr *>(&address), sizeof address), 0)
        << "cannot make " << socket_path << ": " << std::strerror(errno);
    std::ofstream(lock) << std::string(10 - std::to_string(server.pid()).size(), ' ')
                        << server.pid() << "\n";
    const std::string own_lock = "/tmp/.X" + server.display_name().substr(1) + "-lock";

    server.kill(SIGKILL);
    const bool kept = std::filesystem::exists(socket_path);
    close(other);
    std::filesystem::remove(socket_path);
    std::filesystem::remove(lock);
    EXPECT_TRUE(kept) << "the fixture removed " << socket_path
                      << ", another server's socket, for a lock naming the compositor";
    EXPECT_FALSE(std::filesystem::exists(own_lock) &&
                 std::atol(read_file(own_lock).c_str()) == server.pid())
        << "the killed compositor's own lock " << own_lock << " was left";
}
