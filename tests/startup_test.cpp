// Start-up: the display request as the libraries see it, and every way it can
// fail, each reported in one line with status 1 and no frame.

#include "fixture/reference.h"
#include "scene_test.h"
#include "startup_failures.h"

#include <X11/Xauth.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace headless;

namespace
{

// An authority file with a cookie for any display that no server knows.
void write_cookie(const std::string &path)
{
    char name[] = "MIT-MAGIC-COOKIE-1", address[] = "", number[] = "", cookie[16] = {};
    Xauth auth{FamilyWild, 0, address, 0, number, sizeof name - 1, name, sizeof cookie, cookie};
    FILE *file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file && XauWriteAuth(file, &auth)) << "cannot write the cookie file " << path;
    std::fclose(file);
}

} // namespace

// The start-up calls are those of the reference, in its order, and nothing
// follows install_timer.
TEST_F(SceneTest, MakesTheDisplayRequestThenInstallsKeyboardAndTimer)
{
    const std::string calls = server.dir().file("startup-calls");
    auto scene = start({{}, {"SCENE_PROBE_CALLS=" + calls}});
    end_with_esc(server, *scene);

    const std::string path = reference_file(startup_reference);
    const std::vector<std::string> reference = reference_calls(startup_reference);
    const std::vector<std::string> logged = call_lines(read_file(calls));
    const bool same = logged.size() == reference.size() &&
                      std::equal(reference.begin(), reference.end(), logged.begin(), call_matches);
    if (!same)
        ADD_FAILURE() << "the start-up calls differ from " << path << ":\n"
                      << unified_diff(reference, path, logged, "logged by the probe")
                      << "If these are the calls scene should make now, accept them with "
                      << accept_command();
}

// A grown scene's mouse, sound, joystick and timer callbacks are start-up
// calls too: each of Allegro's install_* functions, called by a program of
// the tests' own (tools/installs.cpp), is logged with its arguments.
TEST_F(SceneTest, EveryInstallCallIsAStartUpCall)
{
    const std::string calls = server.dir().file("calls"), err = server.dir().file("err");
    std::vector<std::string> env = server.client_env();
    env.push_back(std::string("LD_PRELOAD=") + probe_library());
    env.push_back("SCENE_PROBE_CALLS=" + calls);
    Process installs({{SCENE_INSTALLS}, environment(env), "/dev/null", err});
    auto status = installs.wait_for(Ms(30000));
    ASSERT_TRUE(status && *status == 0)
        << "expected the program that calls them to end with status 0; it "
        << (status ? describe_status(*status) : "was still running after 30 s")
        << "; its stderr: " << read_file(err);
    // What each returns without a mode, a device or a joystick is Allegro's.
    const std::vector<std::string> expected = {
        "allegro_init() = *",
        "install_keyboard() = *",
        "install_timer() = *",
        "install_mouse() = *",
        "install_joystick(JOY_TYPE_NONE) = *",
        "install_sound(DIGI_NONE, MIDI_NONE, NULL) = *",
        "install_sound_input(DIGI_NONE, MIDI_NONE) = *",
        "install_int(FUNCTION, 10) = *",
        "install_int_ex(FUNCTION, 19886) = *",
        "install_param_int(FUNCTION, POINTER, 20) = *",
        "install_param_int_ex(FUNCTION, NULL, 35790) = *",
        "install_keyboard_hooks(FUNCTION, FUNCTION)",
    };
    const std::vector<std::string> logged = call_lines(read_file(calls));
    const bool same = logged.size() == expected.size() &&
                      std::equal(expected.begin(), expected.end(), logged.begin(), call_matches);
    EXPECT_TRUE(same) << "expected each install_* call logged, in order:\n"
                      << unified_diff(expected, "expected", logged, "logged by the probe");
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
    // The display the message names, in place of its ":N".
    std::string display;
    std::unique_ptr<ClaimedDisplay> unreachable;
    std::unique_ptr<SilentSocket> silent;
    if (failure.how == Failure::unreachable_display) {
        unreachable = std::make_unique<ClaimedDisplay>();
        display = unreachable->display;
        env.push_back("DISPLAY=" + display);
    } else if (failure.how == Failure::silent_display) {
        silent = std::make_unique<SilentSocket>();
        display = silent->display;
        env.push_back("DISPLAY=" + display);
    } else if (failure.how == Failure::not_a_display_name) {
        env.push_back("DISPLAY=garbage");
    } else if (failure.how == Failure::missing_cookie || failure.how == Failure::wrong_cookie) {
        server = server_for(failure.how);
        display = server->display_name();
        env.push_back("DISPLAY=" + display);
        const std::string cookies = dir.file("cookies");
        if (failure.how == Failure::wrong_cookie)
            write_cookie(cookies);
        env.push_back("XAUTHORITY=" + cookies);
    } else if (failure.how != Failure::no_display) {
        server = server_for(failure.how);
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
    EXPECT_TRUE(exited_with(*status, 1));
    std::string message = with_scene_mode(failure.linux_line);
    if (size_t at = message.find(":N:"); at != std::string::npos)
        message.replace(at, 2, display);
    // Xlib says what it found on stderr too: its lines pass, as a library's do.
    EXPECT_EQ(own_lines(read_file(dir.file("err"))), message + "\n");
    EXPECT_EQ(own_lines(read_file(dir.file("out"))), "");
    // Ended inside Xlib's wait, scene runs no exit handler, the probe's
    // neither: nothing is there to say.
    const std::string probe_log = read_file(dir.file("probe.log"));
    if (failure.how != Failure::silent_display || !probe_log.empty()) {
        EXPECT_NE(probe_log.find("swaps 0\n"), std::string::npos) << "expected no frame presented";
    }
    if (server && failure.how != Failure::no_mode_switch)
        expect_mode(*server, desktop_mode, "after the failed start");
}

INSTANTIATE_TEST_SUITE_P(, StartupFailure,
                         ::testing::ValuesIn(startup_failures_with(&Failure::linux_line)),
                         [](const auto &info) { return std::string(info.param.name); });

// Started from a window manager's key binding, whose grab of the keyboard
// lasts while the keys are down (70-150 ms for a person's press), or while
// another program holds the pointer for a moment: scene waits the grab out
// and starts.
struct BriefGrab {
    const char *name;
    Server::Input input;
    Ms hold;
};

void PrintTo(const BriefGrab &grab, std::ostream *out)
{
    *out << grab.name;
}

class HeldForAMoment : public SceneTest, public ::testing::WithParamInterface<BriefGrab>
{
};

TEST_P(HeldForAMoment, IsWaitedOutAndSceneStarts)
{
    const BriefGrab grab = GetParam();
    ASSERT_TRUE(server.grab_input(grab.input)) << "the test could not take the input it holds";
    Scene scene(server);
    std::this_thread::sleep_for(grab.hold);
    server.release_input();
    scene.wait_for_frames(Ms(20000));
    EXPECT_EQ(scene.own_err(), "");
    end_with_esc(server, scene);
    expect_mode(server, desktop_mode, "after Esc");
}

INSTANTIATE_TEST_SUITE_P(
    , HeldForAMoment,
    ::testing::Values(BriefGrab{"KeyBindingPress", Server::Input::keyboard, Ms(150)},
                      BriefGrab{"KeyboardForASecond", Server::Input::keyboard, Ms(1000)},
                      BriefGrab{"PointerForASecond", Server::Input::pointer, Ms(1000)}),
    [](const auto &info) { return std::string(info.param.name); });

// Two scenes started together on one display, a few milliseconds apart: one
// wins cleanly, in its mode with its frames going on (whatever they
// draw), not in the server's first mode with its picture in a corner; the other says
// that another scene holds the display and leaves the first alone.
TEST_F(SceneTest, OfTwoStartedTogetherOneWinsCleanlyAndTheOtherSaysSo)
{
    constexpr int runs = 10;
    auto run_scene = [&](const std::string &which) {
        return std::make_unique<Process>(Process::Options{
            {scene_binary()},
            environment({"DISPLAY=" + server.display_name(),
                         "LD_PRELOAD=" + std::string(probe_library()),
                         "SCENE_FRAME_COUNT=" + server.dir().file(which + ".frames")}),
            server.dir().file(which + ".out"),
            server.dir().file(which + ".err")});
    };
    for (int run = 1; run <= runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::string names[] = {"first" + std::to_string(run), "second" + std::to_string(run)};
        std::unique_ptr<Process> scenes[2];
        scenes[0] = run_scene(names[0]);
        scenes[1] = run_scene(names[1]);
        int ended = -1;
        std::optional<int> status;
        wait_until(Ms(20000), [&] {
            for (int i = 0; i < 2 && ended < 0; ++i)
                if ((status = scenes[i]->wait_for(Ms(0))))
                    ended = i;
            return ended >= 0;
        });
        ASSERT_GE(ended, 0) << "expected one of the two to give up within 20 s; both run";
        const int winner = 1 - ended;
        EXPECT_TRUE(exited_with(*status, 1)) << "the loser";
        EXPECT_EQ(own_lines(read_file(server.dir().file(names[ended] + ".err"))),
                  with_scene_mode("scene: cannot set the {mode} fullscreen OpenGL mode: another "
                                  "scene holds this display\n"));
        const std::string frames = server.dir().file(names[winner] + ".frames");
        wait_until(Ms(20000),
                   [&] { return frames_counted(frames) >= 2 || !scenes[winner]->running(); });
        ASSERT_GE(frames_counted(frames), 2)
            << "expected the winner to present frames; its stderr: "
            << read_file(server.dir().file(names[winner] + ".err"));
        expect_mode(server, scene_mode(), "with the winner running");
        const auto esc = headless::end_with_esc(server, *scenes[winner], settle_limit);
        ASSERT_TRUE(esc.status) << "expected the winner to end on Esc";
        EXPECT_EQ(*esc.status, 0) << "the winner " << describe_status(*esc.status);
        expect_mode(server, desktop_mode, "after Esc to the winner");
        if (HasFailure())
            return;
    }
}

// The second says that another scene holds the display, and leaves the first
// one's mode alone.
TEST_F(SceneTest, ASecondSceneFailsWithoutDisturbingTheFirst)
{
    auto first = start();
    for (int run = 1; run <= 5; ++run) {
        SCOPED_TRACE("second scene, run " + std::to_string(run));
        Scene second(server, probed());
        auto status = second.process().wait_for(Ms(20000));
        ASSERT_TRUE(status) << "expected the second scene to give up; still running after 20 s";
        EXPECT_TRUE(exited_with(*status, 1)) << "the second scene";
        EXPECT_EQ(second.own_err(),
                  with_scene_mode("scene: cannot set the {mode} fullscreen OpenGL mode: another "
                                  "scene holds this display\n"));
        expect_mode(server, scene_mode(), "with the first scene still running");
        ASSERT_TRUE(first->process().running()) << "the first scene ended";
    }
    end_with_esc(server, *first);
    expect_mode(server, desktop_mode, "after Esc to the first scene");
}

// Run as a user of its own with RLIMIT_NPROC at `limit`: the threads that the
// libraries start count against it, so some step cannot start one. That step's
// line names the limit's error, the status is 1, and the exit handlers, where
// Mesa can wait for ever on the threads it never got, do not hang it.
class ProcessLimit : public SceneTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(ProcessLimit, EndsAFailedStartWithItsLineAndStatus1)
{
    const int limit = GetParam();
    // A user with no other process, whatever else runs on the machine.
    const std::string user = std::to_string(50000 + getpid() % 10000);
    // A copy that the user can run, wherever the build is.
    const std::string binary = copy_with_data(scene_binary(), server.dir().path());
    ASSERT_EQ(chmod(server.dir().path().c_str(), 0755), 0) << "cannot open up " << binary;
    // Mesa's llvmpipe starts a thread per core unless told: the same number
    // on every machine, so that each limit stops the same step.
    std::vector<std::string> env = server.client_env();
    env.push_back("LP_NUM_THREADS=16");
    Process scene({{"setpriv", "--reuid=" + user, "--regid=" + user, "--clear-groups", "prlimit",
                    "--nproc=" + std::to_string(limit), binary},
                   environment(env),
                   server.dir().file("out"),
                   server.dir().file("err")});
    auto started = Clock::now();
    auto status = scene.wait_for(Ms(20000));
    ASSERT_TRUE(status) << "expected scene to give up; still running after 20 s (a hang)";
    RecordProperty("ended_ms",
                   std::to_string(std::chrono::duration_cast<Ms>(Clock::now() - started).count()));
    const std::string err = own_lines(read_file(server.dir().file("err")));
    EXPECT_TRUE(exited_with(*status, 1)) << "stderr: " << err;
    const std::string reason = ": cannot start a thread (Resource temporarily unavailable)\n";
    EXPECT_TRUE(err.rfind("scene: cannot ", 0) == 0 && err.size() > reason.size() &&
                err.compare(err.size() - reason.size(), reason.size(), reason) == 0 &&
                err.find('\n') == err.size() - 1)
        << "expected one line ending in \"" << reason.substr(0, reason.size() - 1)
        << "\"; stderr: " << err;
    expect_mode(server, desktop_mode, "after the failed start");
    EXPECT_TRUE(scene.group_gone(settle_limit)) << "a process of scene's was left running";
    RecordProperty("stderr", err);
}

INSTANTIATE_TEST_SUITE_P(, ProcessLimit, ::testing::Values(2, 4, 8, 16),
                         [](const auto &info) { return "NPROC" + std::to_string(info.param); });

// Under a limit on open files too low for the libraries (AllegroGL crashes in
// the mode set when the driver cannot open a file), one true line and status
// 1, wherever the limit stops it.
struct FileLimit {
    int limit;
    const char *step;
};

void PrintTo(const FileLimit &limit, std::ostream *out)
{
    *out << "NOFILE" << limit.limit;
}

class FilesLimit : public SceneTest, public ::testing::WithParamInterface<FileLimit>
{
};

TEST_P(FilesLimit, EndsTheStartWithOneTrueLineAndStatus1)
{
    const FileLimit limit = GetParam();
    Process scene({{"prlimit", "--nofile=" + std::to_string(limit.limit), scene_binary()},
                   environment(server.client_env()),
                   server.dir().file("out"),
                   server.dir().file("err")});
    auto status = scene.wait_for(Ms(20000));
    ASSERT_TRUE(status) << "expected scene to give up; still running after 20 s";
    const std::string err = own_lines(read_file(server.dir().file("err")));
    EXPECT_TRUE(exited_with(*status, 1)) << "stderr: " << err;
    std::string step = with_scene_mode(limit.step);
    if (size_t at = step.find(":N"); at != std::string::npos)
        step.replace(at, 2, server.display_name());
    EXPECT_EQ(err, "scene: cannot " + step + ": only " + std::to_string(limit.limit) +
                       " files may be open at once (RLIMIT_NOFILE); it needs 9\n");
    expect_mode(server, desktop_mode, "after the failed start");
    EXPECT_TRUE(scene.group_gone(settle_limit)) << "a process of scene's was left running";
}

INSTANTIATE_TEST_SUITE_P(, FilesLimit,
                         ::testing::Values(FileLimit{4, "open the display :N"},
                                           FileLimit{5, "set the {mode} fullscreen OpenGL mode"},
                                           FileLimit{8, "set the {mode} fullscreen OpenGL mode"}),
                         [](const auto &info) {
                             return "NOFILE" + std::to_string(info.param.limit);
                         });
