// Every way a run ends gives the desktop back the mode it had when scene
// started, whether that is the server's first mode or another one set through
// the video-mode extension or through RandR; and leaves no process behind,
// its watcher included. On Xorg, the one server here that switches modes.

#include "fixture/watcher.h"
#include "scene_test.h"

#include <X11/keysym.h>

#include <cstdlib>
#include <dirent.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace headless;

namespace
{

enum class Start { first_mode, vidmode, randr };
enum class Way { esc, sigint, sigterm, sighup, crash, sigkill, group_sigkill };

const char *name(Start start)
{
    switch (start) {
    case Start::first_mode:
        return "FirstMode";
    case Start::vidmode:
        return "OtherModeByVidMode";
    case Start::randr:
        return "OtherModeByRandR";
    }
    return "";
}

const char *name(Way way)
{
    switch (way) {
    case Way::esc:
        return "Esc";
    case Way::sigint:
        return "SIGINT";
    case Way::sigterm:
        return "SIGTERM";
    case Way::sighup:
        return "SIGHUP";
    case Way::crash:
        return "SIGSEGV";
    case Way::sigkill:
        return "SIGKILL";
    case Way::group_sigkill:
        return "GroupSIGKILL";
    }
    return "";
}

void PrintTo(Start start, std::ostream *out)
{
    *out << name(start);
}

void PrintTo(Way way, std::ostream *out)
{
    *out << name(way);
}

int stop_signal(Way way)
{
    return way == Way::sigint ? SIGINT : way == Way::sigterm ? SIGTERM : SIGHUP;
}

// Runs per case: SCENE_WAY_OUT_RUNS, or 2.
int way_out_runs()
{
    const char *setting = std::getenv("SCENE_WAY_OUT_RUNS");
    return setting ? std::atoi(setting) : 2;
}

// Waits for the desktop's mode, as the watcher may still be giving it back
// when scene's own end is seen.
void expect_mode_back(Server &server, Start start, const std::string &when)
{
    const Ms limit = settle_limit;
    const Mode wanted = start == Start::first_mode ? desktop_mode : other_desktop_mode();
    wait_until(limit, [&] {
        return server.mode() == wanted && (start != Start::randr || server.randr_mode() == wanted);
    });
    expect_mode(server, wanted, when + ", as the video-mode extension reads it");
    if (start == Start::randr) {
        const Mode crtc = server.randr_mode();
        EXPECT_TRUE(crtc == wanted) << when << ": expected RandR's CRTC in the "
                                    << to_string(wanted) << " mode; it is in " << to_string(crtc);
    }
}

// The desktop's mode back, and neither scene's group nor its watcher left.
void expect_mode_back_and_nothing_left(Server &server, Start start, Process &scene, pid_t watcher,
                                       const std::string &when)
{
    expect_mode_back(server, start, when);
    EXPECT_TRUE(scene.group_gone(settle_limit)) << "a process of scene's group was still running "
                                                << settle_limit.count() << " ms after it ended";
    EXPECT_TRUE(process_gone(watcher, settle_limit))
        << "scene's watcher (pid " << watcher << ") was still running " << settle_limit.count()
        << " ms after scene ended";
}

} // namespace

class WayOut : public SceneTest, public ::testing::WithParamInterface<std::tuple<Way, Start>>
{
};

TEST_P(WayOut, GivesTheDesktopItsModeBackAndLeavesNoProcess)
{
    const auto [way, start_mode] = GetParam();
    if (start_mode == Start::vidmode)
        server.switch_mode(other_desktop_mode());
    else if (start_mode == Start::randr)
        server.set_randr_mode(other_desktop_mode());
    for (int run = 1, runs = way_out_runs(); run <= runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        auto scene = start();
        const pid_t watcher = watcher_of(scene->process());
        Process &process = scene->process();
        std::optional<int> status;
        switch (way) {
        case Way::esc:
            end_with_esc(server, *scene);
            break;
        case Way::sigint:
        case Way::sigterm:
        case Way::sighup:
            process.signal(stop_signal(way));
            break;
        case Way::crash:
            process.signal(SIGSEGV);
            break;
        case Way::sigkill:
            process.signal(SIGKILL);
            break;
        case Way::group_sigkill:
            kill(-process.pid(), SIGKILL);
            break;
        }
        status = process.wait_for(scene->quiet_limit());
        ASSERT_TRUE(status) << "expected scene to end; still running after "
                            << scene->quiet_limit().count() << " ms";
        if (way == Way::esc) {
            EXPECT_EQ(*status, 0) << "scene " << describe_status(*status);
        } else if (way == Way::crash) {
            EXPECT_TRUE(killed_by(*status, SIGSEGV));
            EXPECT_EQ(scene->own_err(), crash_line(SIGSEGV));
        } else if (way == Way::sigkill || way == Way::group_sigkill) {
            EXPECT_TRUE(killed_by(*status, SIGKILL));
        } else {
            EXPECT_TRUE(exited_with(*status, 128 + stop_signal(way)))
                << "expected exit status " << 128 + stop_signal(way) << "; scene "
                << describe_status(*status) << scene->stderr_note();
        }
        expect_mode_back_and_nothing_left(server, start_mode, process, watcher,
                                          std::string("after ") + name(way));
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(
    , WayOut,
    ::testing::Combine(::testing::Values(Way::esc, Way::sigint, Way::sigterm, Way::sighup,
                                         Way::crash, Way::sigkill, Way::group_sigkill),
                       ::testing::Values(Start::first_mode, Start::vidmode, Start::randr)),
    [](const auto &info) {
        return std::string(name(std::get<0>(info.param))) + "_From" + name(std::get<1>(info.param));
    });

// A frame that never returns: a stop signal, or Esc held as a person holds
// it, still ends scene within a second or so, through the crash path: its
// status, a line saying so, the desktop's mode back, no process left.
class StuckFrame : public SceneTest,
                   public ::testing::WithParamInterface<std::tuple<Way, std::string>>
{
};

TEST_P(StuckFrame, StillEndsOnAStopSignalOrEscWithTheModeBack)
{
    const auto [way, how] = GetParam();
    constexpr long stuck_frame = 3;
    server.switch_mode(other_desktop_mode());
    for (int run = 1, runs = way_out_runs(); run <= runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        auto scene = start(stuck_at_frame(stuck_frame, how));
        const pid_t watcher = watcher_of(scene->process());
        Process &process = scene->process();
        wait_until(
            Ms(5000), [&] { return !read_file(probe_log()).empty(); }, Ms(5));
        ASSERT_NE(read_file(probe_log()), "") << "frame " << stuck_frame << " never began";
        if (way == Way::esc)
            server.key(XK_Escape, true);
        else
            process.signal(stop_signal(way));
        // It ends about a second after, when its frame watch gives up on
        // the frame; only a hang fails it.
        const auto status = process.wait_for(scene->quiet_limit());
        if (way == Way::esc)
            server.key(XK_Escape, false);
        ASSERT_TRUE(status) << "expected scene to end within " << scene->quiet_limit().count()
                            << " ms of " << name(way) << " with frame " << stuck_frame
                            << " stuck; still running" << scene->stderr_note();
        const int expected = way == Way::esc ? 1 : 128 + stop_signal(way);
        EXPECT_TRUE(exited_with(*status, expected))
            << "expected exit status " << expected << "; scene " << describe_status(*status)
            << scene->stderr_note();
        EXPECT_EQ(scene->own_err(),
                  std::string("scene: ended by ") + name(way) + ": the frame did not return\n");
        expect_mode_back_and_nothing_left(server, Start::vidmode, process, watcher,
                                          std::string("after ") + name(way));
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(
    , StuckFrame,
    ::testing::Combine(::testing::Values(Way::esc, Way::sigint, Way::sigterm, Way::sighup),
                       ::testing::Values(std::string("spin"), std::string("block"))),
    [](const auto &info) {
        return std::string(name(std::get<0>(info.param))) + "_" + std::get<1>(info.param);
    });

// The ways out that go through the watcher, other than the table's.
class Watcher : public SceneTest
{
  protected:
    // Scene presenting frames on a desktop in the other mode, to give back.
    std::unique_ptr<Scene> start_on_other_mode()
    {
        server.switch_mode(other_desktop_mode());
        return start();
    }

    // Ends `scene` with Esc or a crash signal, and checks its status and line.
    void end(Scene &scene, Way way, const std::string &crash_note = "")
    {
        if (way == Way::esc) {
            end_with_esc(server, scene);
            EXPECT_EQ(scene.own_err(), "");
            return;
        }
        scene.process().signal(SIGSEGV);
        auto status = scene.process().wait_for(scene.quiet_limit());
        ASSERT_TRUE(status) << "expected scene to die on SIGSEGV; still running after "
                            << scene.quiet_limit().count() << " ms";
        EXPECT_TRUE(killed_by(*status, SIGSEGV));
        std::string line = crash_line(SIGSEGV);
        line.insert(line.size() - 1, crash_note);
        EXPECT_EQ(scene.own_err(), line);
    }

    // With no watcher to answer: after Esc scene gives the mode back itself;
    // a crash cannot, and its line says so.
    void end_without_watcher(Scene &scene, Way way)
    {
        end(scene, way, way == Way::crash ? "; the desktop's mode could not be given back" : "");
        if (way == Way::esc)
            expect_mode_back(server, Start::vidmode, "after Esc");
        else
            expect_mode(server, scene_mode(), "after the crash, with no watcher to give it back");
    }
};

// The watcher keeps none of the streams scene was given, so that a reader of
// scene's output (`scene | cat`) sees its end when scene ends.
TEST_F(Watcher, KeepsNoneOfScenesStreams)
{
    auto scene = start();
    const pid_t watcher = watcher_of(scene->process());
    const std::string fds = "/proc/" + std::to_string(watcher) + "/fd";
    for (const std::string &stream :
         {server.dir().file("scene.out"), server.dir().file("scene.err")}) {
        struct stat wanted;
        ASSERT_EQ(stat(stream.c_str(), &wanted), 0) << "no " << stream;
        DIR *dir = opendir(fds.c_str());
        ASSERT_TRUE(dir) << "cannot read " << fds;
        while (const dirent *entry = readdir(dir)) {
            struct stat open_file;
            if (entry->d_name[0] == '.' ||
                stat((fds + "/" + entry->d_name).c_str(), &open_file) != 0)
                continue;
            EXPECT_FALSE(open_file.st_dev == wanted.st_dev && open_file.st_ino == wanted.st_ino)
                << "the watcher holds " << stream << " open as its descriptor " << entry->d_name;
        }
        closedir(dir);
    }
    end_with_esc(server, *scene);
}

// A desktop mode that RandR alone knows (`xrandr --newmode`, `--addmode`)
// is one the video-mode extension, which AllegroGL switches with, cannot
// switch back to: the end says so in a line, after Esc as after a crash.
class RandRAloneMode : public Watcher, public ::testing::WithParamInterface<Way>
{
};

TEST_P(RandRAloneMode, IsSaidNotGivenBack)
{
    constexpr Mode randr_alone{1000, 700};
    const Way way = GetParam();
    server.set_new_randr_mode(randr_alone);
    auto scene = start();
    if (way == Way::esc) {
        end_with_esc(server, *scene);
        EXPECT_EQ(scene->own_err(), "scene: could not give the desktop its " +
                                        to_string(randr_alone) + " mode back\n");
    } else {
        end(*scene, way, "; the desktop's mode could not be given back");
    }
}

INSTANTIATE_TEST_SUITE_P(, RandRAloneMode, ::testing::Values(Way::esc, Way::crash),
                         [](const auto &info) { return std::string(name(info.param)); });

// A watcher in trouble holds up no way out and hides no crash, after Esc as
// after a crash:
//   stopped  as a debugger or a `kill -STOP` to it stops it: the way out
//            continues it rather than wait on it
//   wedged   as a debugger holds it or as a busy server can: it is given a
//            short time and then killed; after Esc scene then gives the mode
//            back itself, a crash cannot, and its line says so
//   gone     before the end: after Esc scene gives the mode back itself, on a
//            connection of its own; a crash cannot, and its line says so
namespace
{

struct Trouble {
    const char *name;
    enum How { stopped, wedged, gone } how;
};

void PrintTo(const Trouble &trouble, std::ostream *out)
{
    *out << trouble.name;
}

} // namespace

class WatcherInTrouble : public Watcher, public ::testing::WithParamInterface<Trouble>
{
};

TEST_P(WatcherInTrouble, HoldsUpNoWayOutAndHidesNoCrash)
{
    const Trouble &trouble = GetParam();
    for (Way way : {Way::esc, Way::crash}) {
        SCOPED_TRACE(std::string("ended by ") + name(way));
        auto scene = start_on_other_mode();
        const pid_t watcher = watcher_of(scene->process());
        std::optional<Wedged> wedged;
        switch (trouble.how) {
        case Trouble::stopped:
            kill(watcher, SIGSTOP);
            end(*scene, way);
            expect_mode_back(server, Start::vidmode, std::string("after ") + name(way));
            break;
        case Trouble::wedged:
            wedged.emplace(watcher);
            end_without_watcher(*scene, way);
            break;
        case Trouble::gone:
            kill(watcher, SIGKILL);
            ASSERT_TRUE(process_gone(watcher, settle_limit)) << "the watcher outlived SIGKILL";
            end_without_watcher(*scene, way);
            break;
        }
        if (trouble.how != Trouble::gone) {
            EXPECT_TRUE(process_gone(watcher, settle_limit))
                << "the " << (trouble.how == Trouble::stopped ? "stopped" : "wedged")
                << " watcher (pid " << watcher << ") was still there " << settle_limit.count()
                << " ms after scene ended";
        }
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(, WatcherInTrouble,
                         ::testing::Values(Trouble{"Stopped", Trouble::stopped},
                                           Trouble{"Wedged", Trouble::wedged},
                                           Trouble{"Gone", Trouble::gone}),
                         [](const auto &info) { return std::string(info.param.name); });

// Before the first frame: a crash after the mode set is a crash like any
// other: its line, death by its signal, the mode back.
TEST_F(Watcher, ACrashAfterTheModeSetBeforeTheFirstFrameGivesTheModeBack)
{
    server.switch_mode(other_desktop_mode());
    const std::string calls = server.dir().file("startup-calls");
    Scene scene(server, probed({"SCENE_PROBE_FAULT=SEGV", "SCENE_PROBE_FAULT_IN=start",
                                "SCENE_PROBE_CALLS=" + calls}));
    auto status = scene.process().wait_for(Ms(20000));
    ASSERT_TRUE(status) << "expected scene to crash in its start-up; still running after 20 s";
    const std::string made = read_file(calls), log = read_file(probe_log());
    const std::string mode_set = "set_gfx_mode(GFX_OPENGL, " + std::to_string(scene_mode().width) +
                                 ", " + std::to_string(scene_mode().height) + ", 0, 0) = 0\n";
    EXPECT_TRUE(made.size() >= mode_set.size() &&
                made.compare(made.size() - mode_set.size(), mode_set.size(), mode_set) == 0 &&
                log.find("fault ") != std::string::npos)
        << "expected the probe's fault right after the mode set; the calls:\n"
        << made << "the probe's log:\n"
        << log;
    EXPECT_TRUE(killed_by(*status, SIGSEGV));
    EXPECT_EQ(scene.own_err(), crash_line(SIGSEGV));
    expect_mode_back(server, Start::vidmode, "after the crash");
    EXPECT_TRUE(scene.process().group_gone(settle_limit));
}

// Signals that come while scene holds them across allegro_init, whose own
// handlers would hang it, meet scene's once it has taken them over: a stop
// signal ends it after one pass with 128+N, a crash signal as a crash.
TEST_F(Watcher, SignalsHeldAcrossAllegroInitEndItAsTheirsDo)
{
    server.switch_mode(other_desktop_mode());
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGSEGV}) {
        SCOPED_TRACE(std::string("SIG") + sigabbrev_np(sig) + " in allegro_init");
        Scene scene(server, probed({"SCENE_PROBE_RAISE_IN_INIT=" + std::to_string(sig)}));
        auto status = scene.process().wait_for(Ms(20000));
        ASSERT_TRUE(status) << "expected scene to end; still running after 20 s";
        if (sig == SIGSEGV) {
            EXPECT_TRUE(killed_by(*status, sig));
            EXPECT_EQ(scene.own_err(), crash_line(sig));
        } else {
            EXPECT_TRUE(exited_with(*status, 128 + sig))
                << "expected exit status " << 128 + sig << "; scene " << describe_status(*status)
                << scene.stderr_note();
        }
        expect_mode_back(server, Start::vidmode, "after the signal");
        EXPECT_TRUE(scene.process().group_gone(settle_limit));
    }
}

// Under a memory limit Mesa crashes in the mode set, and another thread of
// the libraries then finds its connection broken: the crash's story is the
// one told, never a lost display, and the mode comes back. Where a limit is
// hit before the mode set (Mesa's loader cannot load its driver: a start-up
// failure, told as one), that run is not the case, and a higher limit is
// tried; where the mode set gets through and a later step fails for want of
// memory (the larger a scene's mode, the more the mode set takes), or it
// runs on with memory to spare, a lower one. The limits are halved between
// the two until a run crashes in it, down to a window of a few pages: for a
// grown scene the limits that crash there can lie within a megabyte.
TEST_F(Watcher, ACrashInTheModeSetIsToldAsACrashUnderAMemoryLimit)
{
    constexpr long lowest_kb = 128 << 10, highest_kb = 512 << 10, narrowest_kb = 16;
    constexpr int runs = 4;
    const std::string before_mode_set =
        with_scene_mode("scene: cannot set the {mode} fullscreen OpenGL mode");
    server.switch_mode(other_desktop_mode());
    for (int run = 1; run <= runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        std::unique_ptr<Process> scene;
        std::optional<int> status;
        std::string err, tried;
        long low_kb = lowest_kb, high_kb = highest_kb;
        while (high_kb - low_kb > narrowest_kb) {
            const long limit_kb = (low_kb + high_kb) / 2;
            const std::string limit = std::to_string(limit_kb) + " kB";
            scene = std::make_unique<Process>(Process::Options{
                {"prlimit", "--as=" + std::to_string(limit_kb << 10), scene_binary()},
                environment(server.client_env()),
                server.dir().file("out"),
                server.dir().file("err")});
            status = scene->wait_for(settle_limit);
            if (!status) {
                // Still running: the mode set got through with memory to
                // spare, as a scene that needs little more than it can do.
                scene->stop(SIGTERM, settle_limit);
                EXPECT_TRUE(scene->group_gone(settle_limit));
                tried += (tried.empty() ? "" : ", ") + limit + " (still running after " +
                         std::to_string(settle_limit.count()) + " ms)";
                high_kb = limit_kb;
                continue;
            }
            err = read_file(server.dir().file("err"));
            const std::string own = own_lines(err);
            const bool failed_start =
                exited_with(*status, 1) && own.rfind("scene: cannot ", 0) == 0;
            if (!failed_start)
                break;
            tried +=
                (tried.empty() ? "" : ", ") + limit + " (" + own.substr(0, own.find('\n')) + ")";
            (own.rfind(before_mode_set, 0) == 0 ? low_kb : high_kb) = limit_kb;
            EXPECT_TRUE(scene->group_gone(settle_limit));
            status.reset();
        }
        ASSERT_TRUE(status) << "no limit tried reached the crash in the mode set: " << tried;
        // Memory can also run out inside Xlib's connection, which then breaks
        // with the server alive: that end is told as what it is.
        const std::string out_of_memory =
            "scene: ran out of memory, which broke its connection to the display " +
            server.display_name() + "\n";
        // Its own lines: the C library, out of memory in another thread, may
        // add one of its own as the process goes.
        const std::string own = own_lines(err);
        ASSERT_TRUE(WIFSIGNALED(*status) ||
                    (WIFEXITED(*status) && WEXITSTATUS(*status) == 1 && own == out_of_memory))
            << "expected scene to die by a crash signal, or to end with status 1 and "
            << out_of_memory << "scene " << describe_status(*status) << " with stderr: " << err;
        const std::string line =
            WIFSIGNALED(*status) ? crash_line(WTERMSIG(*status)) : out_of_memory;
        EXPECT_TRUE(own.size() >= line.size() &&
                    own.compare(own.size() - line.size(), line.size(), line) == 0)
            << "expected its own lines on stderr to end in " << line << "its stderr: " << err;
        EXPECT_EQ(err.find("lost the connection"), std::string::npos) << "stderr: " << err;
        expect_mode_back(server, Start::vidmode, "after the crash");
        EXPECT_TRUE(scene->group_gone(settle_limit));
        if (HasFailure())
            return;
    }
}

// A job-control stop: Ctrl-Z's SIGTSTP, and SIGTTIN and SIGTTOU as a
// background job meets them at the terminal. While stopped, scene leaves the
// desktop its mode and its keyboard and pointer; continued, it takes them
// again and its frames go on.
class JobStop : public SceneTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(JobStop, LetsGoOfTheDesktopWhileStoppedAndTakesItBackWhenContinued)
{
    const int sig = GetParam();
    auto scene = start();
    scene->process().signal(sig);
    ASSERT_TRUE(process_stopped(scene->process().pid(), settle_limit))
        << "expected scene stopped within " << settle_limit.count() << " ms of SIG"
        << sigabbrev_np(sig);
    expect_mode(server, desktop_mode, "while stopped");
    expect_input_free(server);
    const long frames = scene->frames();
    scene->process().signal(SIGCONT);
    wait_until(
        settle_limit, [&] { return scene->frames() > frames; }, Ms(5));
    EXPECT_GT(scene->frames(), frames)
        << "expected frames again within " << settle_limit.count() << " ms of SIGCONT";
    expect_mode(server, scene_mode(), "after SIGCONT");
    EXPECT_FALSE(server.grab_input(Server::Input::keyboard))
        << "expected scene to hold the keyboard again after SIGCONT" << scene->stderr_note();
    server.release_input();
    end_with_esc(server, *scene);
    expect_mode(server, desktop_mode, "after Esc");
}

// A continue sent right behind the stop, before the loop has come round to
// carry the stop out, cancels it: scene is not left stopped with nothing to
// continue it. The system itself gives a continue no meaning when it comes
// between the loop's last look and the stop, a few microseconds: a pair in
// many hundreds is left stopped by that, where half of them were before.
TEST_F(JobStop, AContinueRightBehindTheStopCancelsIt)
{
    constexpr int pairs = 40, stopped_allowed = 2;
    auto scene = start();
    Process &process = scene->process();
    int left_stopped = 0;
    for (int pair = 1; pair <= pairs; ++pair) {
        SCOPED_TRACE("SIGTSTP and SIGCONT back to back, pair " + std::to_string(pair));
        process.signal(SIGTSTP);
        // As two kill commands send them: the stop is caught before the
        // continue comes, which would otherwise drop it unseen.
        std::this_thread::sleep_for(Ms(1));
        process.signal(SIGCONT);
        const long frames = scene->frames();
        wait_until(
            settle_limit,
            [&] { return scene->frames() > frames || process_stopped(process.pid(), Ms(0)); },
            Ms(5));
        if (scene->frames() > frames)
            continue;
        ASSERT_TRUE(process_stopped(process.pid(), Ms(0)))
            << "expected frames to go on within " << settle_limit.count()
            << " ms; scene presents none";
        ++left_stopped;
        process.signal(SIGCONT);
        ASSERT_FALSE(process_stopped(process.pid(), Ms(0)));
    }
    EXPECT_LE(left_stopped, stopped_allowed)
        << left_stopped << " of " << pairs << " pairs left scene stopped until continued again";
    expect_mode(server, scene_mode(), "after the pairs");
    end_with_esc(server, *scene);
    expect_mode(server, desktop_mode, "after Esc");
}

// Continued while another program holds the keyboard, scene would cover the
// screen with no way to reach it by Esc: it stays off the desktop, saying so
// once, until the keyboard is free, then takes the mode and the screen back.
TEST_F(JobStop, AContinueWhileTheKeyboardIsHeldWaitsOffTheDesktopForIt)
{
    auto scene = start();
    Process &process = scene->process();
    process.signal(SIGTSTP);
    ASSERT_TRUE(process_stopped(process.pid(), settle_limit)) << "expected scene stopped";
    ASSERT_TRUE(server.grab_input(Server::Input::keyboard))
        << "the test could not take the keyboard while scene was stopped";
    process.signal(SIGCONT);
    const long frames = scene->frames();
    wait_until(
        settle_limit, [&] { return scene->frames() > frames + 10; }, Ms(5));
    EXPECT_GT(scene->frames(), frames + 10) << "expected scene's passes to go on off the desktop";
    expect_mode(server, desktop_mode, "continued with the keyboard held elsewhere");
    EXPECT_TRUE(server.grab_input(Server::Input::pointer))
        << "expected the pointer left free while scene waits for the keyboard";
    server.release_input();
    expect_mode(server, scene_mode(), "once the keyboard was free");
    // The mode comes back a moment before scene takes the keyboard, in the
    // same pass, before its frame: a grab of the test's in that moment is
    // another program's.
    const long frames_with_mode = scene->frames();
    wait_until(
        settle_limit, [&] { return scene->frames() > frames_with_mode + 1; }, Ms(5));
    EXPECT_FALSE(server.grab_input(Server::Input::keyboard))
        << "expected scene to hold the keyboard again once it was free";
    server.release_input();
    EXPECT_EQ(scene->own_err(), "scene: another program holds the keyboard; scene stays off the "
                                "desktop until it can have it\n");
    end_with_esc(server, *scene);
    expect_mode(server, desktop_mode, "after Esc");
}

// A program that tries for the keyboard while scene, continued, is taking the
// desktop back (its window's map slowed, as on a busy machine) cannot take
// it: scene, once it has found the keyboard free and switched the mode back,
// holds it until its window has it, and never covers the screen without it.
TEST_F(JobStop, TheKeyboardFoundFreeIsNoOtherProgramsWhileTheWindowComesBack)
{
    constexpr long map_ms = 400;
    Scene::Options options;
    options.preload = {SCENE_SLOW_SWAP};
    options.env = {"SCENE_SLOW_MAP_MS=" + std::to_string(map_ms)};
    auto scene = start(options);
    Process &process = scene->process();
    process.signal(SIGTSTP);
    ASSERT_TRUE(process_stopped(process.pid(), settle_limit)) << "expected scene stopped";
    const long frames = scene->frames();
    process.signal(SIGCONT);
    ASSERT_TRUE(wait_until(
        settle_limit, [&] { return server.mode() == scene_mode(); }, Ms(2)))
        << "expected scene's mode back within " << settle_limit.count() << " ms of SIGCONT";
    bool taken = false;
    wait_until(
        settle_limit + Ms(map_ms),
        [&] {
            taken = server.grab_input(Server::Input::keyboard);
            return taken || scene->frames() > frames + 1;
        },
        Ms(2));
    if (taken) {
        const long frames_held = scene->frames();
        wait_until(
            settle_limit, [&] { return scene->frames() > frames_held + 10; }, Ms(5));
        ADD_FAILURE() << "the test took the keyboard after scene had switched its mode back; "
                      << "10 frames later the mode is " << to_string(server.mode())
                      << ", and scene covers the screen without the keyboard";
        server.release_input();
    }
    EXPECT_FALSE(server.grab_input(Server::Input::keyboard))
        << "expected scene to hold the keyboard once its frames went on";
    server.release_input();
    end_with_esc(server, *scene);
    expect_mode(server, desktop_mode, "after Esc");
}

INSTANTIATE_TEST_SUITE_P(, JobStop, ::testing::Values(SIGTSTP, SIGTTIN, SIGTTOU),
                         [](const auto &info) {
                             return std::string("SIG") + sigabbrev_np(info.param);
                         });
