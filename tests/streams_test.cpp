// Started with standard streams closed, as some launchers start programs:
// neither the X connection nor the watcher's pipe may take their numbers, so
// that a failure line or a grown scene's printf goes nowhere rather than into
// them, and every run behaves as with the streams open. On Xorg.

#include "scene_test.h"

#include <algorithm>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace headless;

namespace
{

struct Closed {
    const char *name;
    std::vector<int> fds;
};

void PrintTo(const Closed &closed, std::ostream *out)
{
    *out << closed.name;
}

bool has(const Closed &closed, int fd)
{
    return std::find(closed.fds.begin(), closed.fds.end(), fd) != closed.fds.end();
}

} // namespace

class ClosedStreams : public SceneTest, public ::testing::WithParamInterface<Closed>
{
};

// The keyboard held by another program: one line where stderr is open,
// status 1, no hang and the mode untouched.
TEST_P(ClosedStreams, AFailedStartStillEndsWithStatus1)
{
    const Closed &closed = GetParam();
    ASSERT_TRUE(server.grab_input(Server::Input::keyboard))
        << "the test could not take the keyboard it holds against scene";
    Scene::Options options = probed();
    options.closed_streams = closed.fds;
    Scene scene(server, options);
    auto status = scene.process().wait_for(Ms(5000));
    ASSERT_TRUE(status) << "expected scene to give up within 5 s; still running (a hang)";
    EXPECT_TRUE(exited_with(*status, 1));
    if (!has(closed, STDERR_FILENO)) {
        EXPECT_EQ(scene.own_err(),
                  with_scene_mode("scene: cannot set the {mode} fullscreen OpenGL mode: another "
                                  "program holds the keyboard\n"));
    }
    server.release_input();
    expect_mode(server, desktop_mode, "after the failed start");
}

// A printf in every pass: frames go on in its mode, Esc ends it with 0 and the
// desktop back.
TEST_P(ClosedStreams, AGrownScenesPrintfChangesNothing)
{
    const Closed &closed = GetParam();
    Scene::Options options;
    options.env = {"SCENE_PROBE_PRINTF=1"};
    options.closed_streams = closed.fds;
    auto scene = start(options);
    const long frames = scene->frames();
    std::this_thread::sleep_for(Ms(300));
    EXPECT_GT(scene->frames(), frames) << "expected frames to go on; none came in 300 ms";
    expect_mode(server, scene_mode(), "300 ms into the run");
    end_with_esc(server, *scene);
    expect_mode(server, desktop_mode, "after Esc");
    if (!has(closed, STDOUT_FILENO)) {
        // Among whatever else a grown scene prints there.
        const std::string out = scene->all_out();
        EXPECT_TRUE(out.rfind("pass 1\n", 0) == 0 || out.find("\npass 1\n") != std::string::npos)
            << "expected the passes' lines on stdout; it has: " << out.substr(0, 200);
    }
}

INSTANTIATE_TEST_SUITE_P(
    , ClosedStreams,
    ::testing::Values(Closed{"Stdin", {STDIN_FILENO}}, Closed{"Stdout", {STDOUT_FILENO}},
                      Closed{"Stderr", {STDERR_FILENO}},
                      Closed{"AllThree", {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}}),
    [](const auto &info) { return std::string(info.param.name); });
