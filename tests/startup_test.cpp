// Start-up: the display request as the libraries see it, and every way it can
// fail, each reported in one line with status 1 and no frame.

#include "fixture/reference.h"
#include "scene_test.h"

#include <algorithm>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace headless;

// The start-up calls are those of the reference, in its order, and nothing
// follows install_timer.
TEST_F(SceneTest, MakesTheDisplayRequestThenInstallsKeyboardAndTimer)
{
    const std::string calls = server.dir().file("startup-calls");
    auto scene = start({{}, {"SCENE_PROBE_CALLS=" + calls}});
    end_with_esc(server, *scene);

    const std::string path = reference_file(startup_reference);
    const std::vector<std::string> reference = call_lines(read_file(path));
    ASSERT_FALSE(reference.empty()) << "no reference calls in " << path << "; " << accept_command()
                                    << " makes them from what scene does";
    const std::vector<std::string> logged = call_lines(read_file(calls));
    const bool same = logged.size() == reference.size() &&
                      std::equal(reference.begin(), reference.end(), logged.begin(), call_matches);
    if (!same)
        ADD_FAILURE() << "the start-up calls differ from " << path << ":\n"
                      << unified_diff(reference, path, logged, "logged by the probe")
                      << "If these are the calls scene should make now, accept them with "
                      << accept_command();
}

struct Failure {
    const char *name;
    enum {
        no_display,
        unreachable_display,
        no_mode_switch,
        no_640x480_mode,
        keyboard_held,
        pointer_held
    } how;
    const char *message;
};

void PrintTo(const Failure &failure, std::ostream *out)
{
    *out << failure.name;
}

class StartupFailure : public ::testing::TestWithParam<Failure>
{
};

TEST_P(StartupFailure, IsOneLineAndStatus1BeforeAnyFrame)
{
    const Failure &failure = GetParam();
    TempDir dir;
    std::unique_ptr<Server> server;
    std::vector<std::string> env = {std::string("LD_PRELOAD=") + probe_library(),
                                    "SCENE_PROBE_LOG=" + dir.file("probe.log")};
    if (failure.how == Failure::unreachable_display) {
        // A display number with no server: no socket, no lock file.
        int n = 6000;
        struct stat st;
        while (stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) == 0 ||
               stat(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), &st) == 0)
            ++n;
        env.push_back("DISPLAY=:" + std::to_string(n));
    } else if (failure.how != Failure::no_display) {
        server = std::make_unique<Server>(
            failure.how == Failure::no_mode_switch    ? Server::Kind::xvfb
            : failure.how == Failure::no_640x480_mode ? Server::Kind::dummy_xorg_no_640x480
                                                      : Server::Kind::dummy_xorg);
        env.push_back("DISPLAY=" + server->display_name());
    }
    // Held by this test's connection, as by another program.
    if (failure.how == Failure::keyboard_held || failure.how == Failure::pointer_held) {
        ASSERT_TRUE(server->grab_input(failure.how == Failure::keyboard_held
                                           ? Server::Input::keyboard
                                           : Server::Input::pointer))
            << "the test could not take the input it holds against scene";
    }
    Process scene({{scene_binary()}, environment(env), dir.file("out"), dir.file("err")});
    auto status = scene.wait_for(Ms(20000));
    ASSERT_TRUE(status) << "expected scene to give up; still running after 20 s";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1)
        << "expected exit status 1; scene " << describe_status(*status);
    EXPECT_EQ(read_file(dir.file("err")), std::string(failure.message) + "\n");
    EXPECT_EQ(read_file(dir.file("out")), "");
    EXPECT_NE(read_file(dir.file("probe.log")).find("swaps 0\n"), std::string::npos)
        << "expected no frame presented";
    if (server && failure.how != Failure::no_mode_switch)
        expect_mode(*server, desktop_mode, "after the failed start");
}

INSTANTIATE_TEST_SUITE_P(
    , StartupFailure,
    ::testing::Values(
        Failure{"NoDisplay", Failure::no_display,
                "scene: cannot initialise Allegro: no display or console it can use"},
        Failure{"UnreachableDisplay", Failure::unreachable_display,
                "scene: cannot initialise Allegro: no display or console it can use"},
        Failure{"NoVideoModeSwitch", Failure::no_mode_switch,
                "scene: cannot set the 640x480 fullscreen OpenGL mode: Unable to switch in GLX "
                "fullscreen"},
        Failure{"No640x480Mode", Failure::no_640x480_mode,
                "scene: cannot set the 640x480 fullscreen OpenGL mode: the display has no such "
                "mode; it got 1024x768"},
        Failure{"KeyboardHeldByAnotherProgram", Failure::keyboard_held,
                "scene: cannot set the 640x480 fullscreen OpenGL mode: another program holds the "
                "keyboard"},
        Failure{"PointerHeldByAnotherProgram", Failure::pointer_held,
                "scene: cannot set the 640x480 fullscreen OpenGL mode: another program holds the "
                "pointer"}),
    [](const auto &info) { return std::string(info.param.name); });

// The second fails as another program's grab makes it fail, and leaves the
// first one's mode alone.
TEST_F(SceneTest, ASecondSceneFailsWithoutDisturbingTheFirst)
{
    auto first = start();
    for (int run = 1; run <= 5; ++run) {
        SCOPED_TRACE("second scene, run " + std::to_string(run));
        Scene second(server, probed());
        auto status = second.process().wait_for(Ms(20000));
        ASSERT_TRUE(status) << "expected the second scene to give up; still running after 20 s";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1)
            << "expected exit status 1; the second scene " << describe_status(*status);
        EXPECT_EQ(second.err(), "scene: cannot set the 640x480 fullscreen OpenGL mode: another "
                                "program holds the keyboard\n");
        expect_mode(server, scene_mode, "with the first scene still running");
        ASSERT_TRUE(first->process().running()) << "the first scene ended";
    }
    end_with_esc(server, *first);
    expect_mode(server, desktop_mode, "after Esc to the first scene");
}
