// The fixture of every test that runs scene: a headless server of the test's
// own, up before the test and gone after it, with scene run on it.
#pragma once

#include "fixture/headless.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>

class SceneTest : public ::testing::Test
{
  protected:
    explicit SceneTest(headless::Server::Kind kind = headless::Server::Kind::dummy_xorg)
        : server(kind)
    {
    }

    headless::Server server;

    // Starts scene and waits until it presents frames in its mode, whatever
    // they show, for up to `limit`.
    std::unique_ptr<headless::Scene> start(const headless::Scene::Options &options = {},
                                           headless::Ms limit = headless::Ms(20000))
    {
        auto scene = std::make_unique<headless::Scene>(server, options);
        scene->wait_for_frames(limit);
        return scene;
    }

    // scene with the probe logging to the server's directory.
    headless::Scene::Options probed(std::vector<std::string> extra_env = {}) const
    {
        extra_env.push_back("SCENE_PROBE_LOG=" + probe_log());
        return {{}, extra_env};
    }
    std::string probe_log() const { return server.dir().file("probe.log"); }

    // scene whose frame `frame` never returns: it loops for ever ("spin"),
    // or waits for ever as a driver can ("block").
    headless::Scene::Options stuck_at_frame(long frame, const std::string &how) const
    {
        return probed(
            {"SCENE_PROBE_FAULT=" + how, "SCENE_PROBE_FAULT_AT_SWAP=" + std::to_string(frame)});
    }
};

// Whether every pixel of `area` in `picture` is `colour`, within `tolerance`
// in each channel; if not, says where, what was expected and what is there:
//   EXPECT_TRUE(pixels_are(server.grab(640, 480), {320, 240, 1, 1}, {255, 0, 0}));
inline ::testing::AssertionResult pixels_are(const headless::Image &picture, headless::Rect area,
                                             headless::Rgb colour,
                                             int tolerance = headless::colour_tolerance)
{
    std::string off = headless::off_colour(picture, area, colour, tolerance);
    if (off.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << off;
}

// How a process ended, as the tests hold it: an exit with status `code`, or
// death by signal `sig`. A failure says what was expected and how it ended
// (with no status: still running):
//   EXPECT_TRUE(exited_with(status, 1)) << "after a failed start";
inline ::testing::AssertionResult exited_with(const std::optional<int> &status, int code)
{
    if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == code)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "expected an exit with status " << code
           << "; seen: " << (status ? headless::describe_status(*status) : "still running");
}
// Runs a tool to its end, bounded by the test's own time-out alone (a
// build's time is the machine's business), and fails the test with what it
// printed unless it ends with status 0; its stdout goes into `out`, if given:
//   ASSERT_NO_FATAL_FAILURE(run_tool({SCENE_CMAKE, "--build", build}));
inline void run_tool(const std::vector<std::string> &argv, std::string *out = nullptr)
{
    headless::TempDir dir;
    headless::Process tool({argv, headless::environment(), dir.file("out"), dir.file("err")});
    const int status = tool.wait();
    const std::string stdout_text = headless::read_file(dir.file("out"));
    constexpr size_t shown = 4000;
    ASSERT_TRUE(exited_with(status, 0))
        << argv[0] << (argv.size() > 1 ? " " + argv[1] : "") << "; its stderr:\n"
        << headless::read_file(dir.file("err")) << "its stdout ends:\n"
        << stdout_text.substr(stdout_text.size() > shown ? stdout_text.size() - shown : 0);
    if (out)
        *out = stdout_text;
}

inline ::testing::AssertionResult killed_by(const std::optional<int> &status, int sig)
{
    if (status && WIFSIGNALED(*status) && WTERMSIG(*status) == sig)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "expected death by signal " << sig << " (" << strsignal(sig)
           << "); seen: " << (status ? headless::describe_status(*status) : "still running");
}

// "Suite.Test/Param" of the test that runs, to name the files it writes.
inline std::string this_test()
{
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

// How long a test gives what follows an end (the mode given back, scene's
// processes gone, the input free) before it calls scene stuck. What scene
// promises there takes milliseconds on an idle machine and up to two seconds
// beside 15 busy loops: a test fails only on what is plainly stuck, the same
// on a busy machine as on an idle one.
constexpr headless::Ms settle_limit(10000);

// Expects the server to be in `expected` mode, or in it within settle_limit,
// as after an end the watcher may still be giving it back; `when` says at
// what point.
inline void expect_mode(headless::Server &server, headless::Mode expected, const std::string &when)
{
    headless::Mode mode = server.mode();
    headless::wait_until(settle_limit, [&] { return (mode = server.mode()) == expected; });
    EXPECT_TRUE(mode == expected) << when << ": expected the " << headless::to_string(expected)
                                  << " mode within " << settle_limit.count() << " ms; it is in "
                                  << headless::to_string(mode);
}

// Expects the keyboard and the pointer free for another program to take, as
// they are once the server has seen scene's connection close.
inline void expect_input_free(headless::Server &server)
{
    using namespace headless;
    const Ms limit = settle_limit;
    auto deadline = Clock::now() + limit;
    for (auto input : {Server::Input::keyboard, Server::Input::pointer}) {
        const bool free = wait_until(
            deadline, [&] { return server.grab_input(input); }, Ms(5));
        server.release_input();
        EXPECT_TRUE(free) << "expected the "
                          << (input == Server::Input::keyboard ? "keyboard" : "pointer")
                          << " free within " << limit.count() << " ms; another client holds it";
    }
}

// The one line scene writes as a crash signal ends it.
inline std::string crash_line(int sig)
{
    static const std::map<int, std::string> names = {
        {SIGSEGV, "segmentation fault"},
        {SIGBUS, "bus error"},
        {SIGFPE, "arithmetic exception"},
        {SIGILL, "illegal instruction"},
        {SIGABRT, "aborted"},
        {SIGQUIT, "quit"},
        {SIGTRAP, "trace trap"},
        {SIGSYS, "bad system call"},
        {SIGXCPU, "CPU time limit exceeded"},
        {SIGXFSZ, "file size limit exceeded"},
    };
    auto name = names.find(sig);
    return std::string("scene: ended by SIG") + sigabbrev_np(sig) + " (" +
           (name == names.end() ? "not a crash signal" : name->second) + ")\n";
}

// Ends scene with Esc, held until it ends, and expects status 0 before it
// counts as stuck (Scene::quiet_limit); returns how long it took, which the benchmark holds to its
// promise. A scene that ended before the press did not end by Esc. `pressed`
// runs as soon as Esc is down.
inline headless::Ms end_with_esc(headless::Server &server, headless::Scene &scene,
                                 const std::function<void()> &pressed = {})
{
    using namespace headless;
    const Ms limit = scene.quiet_limit();
    auto [status, elapsed, ended_before] =
        headless::end_with_esc(server, scene.process(), limit, pressed);
    auto took = std::chrono::duration_cast<Ms>(elapsed);
    if (ended_before) {
        ADD_FAILURE() << "expected scene still running when Esc went down; it had "
                      << describe_status(*status) << " by itself: " << scene.pace().describe()
                      << scene.stderr_note();
        return took;
    }
    if (!status) {
        ADD_FAILURE() << "expected scene to end within " << limit.count()
                      << " ms of Esc; still running after " << took.count()
                      << " ms: " << scene.pace().describe();
        return took;
    }
    EXPECT_EQ(*status, 0) << "expected exit status 0 after Esc; scene " << describe_status(*status)
                          << scene.stderr_note();
    return took;
}

// The behaviour tests that hold wherever scene runs go over the servers it is
// meant for (headless::scene_servers); what differs between them is in each
// server's description.
class OnEachServer : public ::testing::WithParamInterface<headless::Server::Kind>, public SceneTest
{
  protected:
    OnEachServer() : SceneTest(GetParam()) {}
};

// The same, with a table of cases of the test's own on each server: the
// parameter is (server kind, case).
template <typename Case>
class OnEachServerWith
    : public ::testing::WithParamInterface<std::tuple<headless::Server::Kind, Case>>,
      public SceneTest
{
  protected:
    OnEachServerWith() : SceneTest(std::get<0>(this->GetParam())) {}
    const Case &test_case() const { return std::get<1>(this->GetParam()); }
};

namespace headless
{
// For gtest's messages and ctest's names, in place of the enum's bytes.
inline void PrintTo(Server::Kind kind, std::ostream *out)
{
    *out << to_string(kind);
}
} // namespace headless

inline const auto every_server = ::testing::ValuesIn(headless::scene_servers);

// Test names: "Weston", or "Weston_SIGINT" with the case's own name.
inline std::string server_name(const ::testing::TestParamInfo<headless::Server::Kind> &info)
{
    return headless::to_string(info.param);
}

// `text` with each "{mode}" in it as scene's mode ("640x480"), for the lines
// and calls that name it.
inline std::string with_scene_mode(std::string text)
{
    const std::string marker = "{mode}", mode = headless::to_string(headless::scene_mode());
    for (size_t at; (at = text.find(marker)) != std::string::npos;)
        text.replace(at, marker.size(), mode);
    return text;
}

// The mode that the fixture's connection reads while scene runs: scene's own
// where the server switches, the desktop's 1024x768 where the switch is
// emulated for scene alone.
inline headless::Mode mode_while_running(const headless::Server &server)
{
    return server.description().emulated_switch ? headless::desktop_mode : headless::scene_mode();
}

// Waits for the compositor's whole output, in its screenshot, to show
// `picture` scaled up to it, as the emulated switch shows scene's window, and fails with the first
// pixel that does not. Only pixels whose neighbours in `picture` are all of their colour are held
// to it: at an edge, scaling blends the two sides. Its output follows the X side with a lag: the
// picture has been seen to stay over a second after scene's window was gone.
inline void expect_output(headless::Server &server, const headless::Image &picture,
                          const std::string &what, const std::string &when)
{
    using namespace headless;
    constexpr Ms limit(3000);
    auto uniform = [&](int x, int y) {
        const Rgb c = picture.at(x, y);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const Rgb n = picture.at(std::clamp(x + dx, 0, picture.width - 1),
                                         std::clamp(y + dy, 0, picture.height - 1));
                if (n.r != c.r || n.g != c.g || n.b != c.b)
                    return false;
            }
        return true;
    };
    std::string bad;
    const bool shown = wait_until(
        limit,
        [&] {
            const Image output = server.screenshot();
            bad.clear();
            for (int y = 0; y < output.height && bad.empty(); ++y)
                for (int x = 0; x < output.width && bad.empty(); ++x) {
                    const int px = x * picture.width / output.width;
                    const int py = y * picture.height / output.height;
                    if (uniform(px, py))
                        bad =
                            off_colour(output, {x, y, 1, 1}, picture.at(px, py), colour_tolerance);
                }
            return bad.empty();
        },
        Ms(20));
    if (shown)
        return;
    ADD_FAILURE() << when << ": expected " << server.description().name << "'s whole "
                  << to_string(desktop_mode) << " output to show " << what << " within "
                  << limit.count() << " ms; its screenshot has, " << bad;
}

// The desktop back after scene, as the server's description says what that
// is: its mode; where the mode never changed for anyone else, also scene's
// window gone from the screen; and on weston its output no longer showing the
// picture.
inline void expect_desktop_back(headless::Server &server, const std::string &when)
{
    using namespace headless;
    using Back = Server::Description::DesktopBack;
    expect_mode(server, desktop_mode, when);
    const Back back = server.description().desktop_back;
    if (back == Back::mode)
        return;
    const Ms limit = settle_limit;
    wait_until(limit, [&] { return !server.try_grab(scene_mode().width, scene_mode().height); });
    EXPECT_FALSE(server.try_grab(scene_mode().width, scene_mode().height))
        << when << ": expected no window of scene's size left on the screen within "
        << limit.count() << " ms; one is still mapped";
    if (back == Back::window_gone_and_output_black)
        expect_output(
            server,
            {scene_mode().width, scene_mode().height,
             std::vector<Rgb>(static_cast<size_t>(scene_mode().width) * scene_mode().height,
                              {0, 0, 0})},
            "black", when);
}

// A display number with nothing there, held by the lock file that a server
// would write, so that no server and no other test takes it while it is
// held; the lock goes with it.
struct ClaimedDisplay {
    int number = 6000;
    std::string display, lock;

    ClaimedDisplay()
    {
        for (;; ++number) {
            struct stat st;
            if (stat(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), &st) == 0)
                continue;
            lock = "/tmp/.X" + std::to_string(number) + "-lock";
            const int made = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
            if (made < 0)
                continue;
            const std::string pid = std::to_string(getpid()) + "\n";
            const bool written = write(made, pid.data(), pid.size()) == ssize_t(pid.size());
            close(made);
            if (written)
                break;
            unlink(lock.c_str());
        }
        display = ":" + std::to_string(number);
    }
    ~ClaimedDisplay() { unlink(lock.c_str()); }
    ClaimedDisplay(const ClaimedDisplay &) = delete;
    ClaimedDisplay &operator=(const ClaimedDisplay &) = delete;
};

// A socket at a claimed display number that takes connections and never
// answers them; removed with it.
struct SilentSocket {
    ClaimedDisplay claimed;
    std::string display = claimed.display;
    std::string path = "/tmp/.X11-unix/X" + std::to_string(claimed.number);
    int fd = -1;

    SilentSocket()
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            listen(fd, 16) != 0)
            throw std::runtime_error("cannot listen on " + path + ": " + std::strerror(errno));
    }
    ~SilentSocket()
    {
        close(fd);
        unlink(path.c_str());
    }
    SilentSocket(const SilentSocket &) = delete;
    SilentSocket &operator=(const SilentSocket &) = delete;
};
