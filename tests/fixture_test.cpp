// The fixture itself: a test process that dies, however it dies, leaves no
// server (nor a compositor's XWayland or session bus) and no scene running; a
// child or a server that cannot start says why.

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
        if (got != pid)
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

// Whatever session bus the tests run under, a desktop's or none (where Wine
// would start one that outlives it), their children reach none.
TEST(FixtureEnvironment, ChildrenReachNoSessionBus)
{
    const char *was = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string kept = was ? was : "";
    for (const char *tests_bus :
         {"unix:path=/run/user/1000/bus", static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(std::string("the tests' own: ") + (tests_bus ? tests_bus : "none"));
        if (tests_bus)
            setenv("DBUS_SESSION_BUS_ADDRESS", tests_bus, 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        TempDir dir;
        Process child({{"sh", "-c", "printf %s \"${DBUS_SESSION_BUS_ADDRESS-unset}\""},
                       environment(),
                       dir.file("out")});
        auto status = child.wait_for(Ms(5000));
        ASSERT_TRUE(status && *status == 0) << "the child did not end well";
        EXPECT_EQ(read_file(dir.file("out")), "disabled:");
    }
    if (was)
        setenv("DBUS_SESSION_BUS_ADDRESS", kept.c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// A child that cannot be started says why, instead of leaving a status of 127
// to guess from.
TEST(FixtureFailure, ProcessThatCannotStartSaysWhy)
{
    TempDir dir;
    std::ofstream(dir.file("not-executable")) << "#!/bin/sh\n";
    const std::string missing_dir = dir.file("missing/");
    struct Case {
        const char *name;
        Process::Options options;
        std::string expected;
    };
    const Case cases[] = {
        {"missing program",
         {{dir.file("missing")}, environment()},
         "cannot run " + dir.file("missing") + ": No such file or directory"},
        {"program without execute permission",
         {{dir.file("not-executable")}, environment()},
         "cannot run " + dir.file("not-executable") + ": Permission denied"},
        {"stdout in a missing directory",
         {{"true"}, environment(), missing_dir + "out"},
         "cannot open " + missing_dir + "out: No such file or directory"},
        {"stderr in a missing directory",
         {{"true"}, environment(), "/dev/null", missing_dir + "err"},
         "cannot open " + missing_dir + "err: No such file or directory"},
    };
    for (const Case &c : cases) {
        try {
            Process process(c.options);
            ADD_FAILURE() << c.name << ": expected the start to fail with \"" << c.expected
                          << "\"; process " << process.pid() << " started";
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(std::string(e.what()), c.expected) << c.name;
        }
    }
}

// What a server that did not start said is reduced to its errors: the real
// reason, not the legend of markers, the blank error lines or the advice
// after the fatal one.
TEST(FixtureFailure, ServerLogGivesItsErrorLinesUpToTheFatalOne)
{
    struct Case {
        const char *name;
        std::string log, expected;
    };
    const Case cases[] = {
        {"Xorg without its video driver",
         "[   516.515] Markers: (--) probed, (**) from config file, (==) default setting,\n"
         "\t(WW) warning, (EE) error, (NI) not implemented.\n"
         "[   516.519] (II) LoadModule: \"dummy\"\n"
         "[   516.519] (WW) Warning, couldn't open module dummy\n"
         "[   516.519] (EE) Failed to load module \"dummy\" (module does not exist, 0)\n"
         "[   516.520] (EE) No drivers available.\n"
         "[   516.520] (EE) \n"
         "Fatal server error:\n"
         "[   516.520] (EE) no screens found(EE) \n"
         "[   516.520] (EE) \n"
         "[   516.520] (EE) Please also check the log file at \"/tmp/x.log\" for additional "
         "information.\n"
         "[   516.520] (EE) Server terminated with error (1). Closing log file.\n",
         "its errors:\n"
         "  Failed to load module \"dummy\" (module does not exist, 0)\n"
         "  No drivers available.\n"
         "  fatal: no screens found\n"},
        {"Xvfb's stderr, without time stamps",
         "_XSERVTransMakeAllCOTSServerListeners: server already running\n"
         "(EE) \n"
         "Fatal server error:\n"
         "(EE) Cannot establish any listening sockets(EE) \n"
         "(EE) \n",
         "its errors:\n"
         "  fatal: Cannot establish any listening sockets\n"},
        {"no error lines", "X.Org X Server 1.21.1.7\n(II) starting\n",
         "its log ends:\nX.Org X Server 1.21.1.7\n(II) starting\n"},
        {"no log", "", "it wrote no log"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(server_errors(c.log), c.expected) << c.name;
}
