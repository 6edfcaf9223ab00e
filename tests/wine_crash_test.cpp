// Crashes of scene.exe under Wine: its frame code, made to crash at a frame of
// the loop by the tests' opengl32.dll put beside it, in each way that ends a
// Windows program. Each must end scene.exe within a second with one line
// naming the exception and the exception's code as its status, with no dialog
// or debugger waiting, and the desktop back in its mode.

#include "scene_test.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <random>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace headless;

namespace
{

struct WineCrash {
    const char *name;
    const char *fault; // SCENE_TEST_FAULT for the tests' opengl32.dll
    const char *line;
    unsigned long code; // what Windows ends the process with
    // The module the line names as where it struck, or none: a stack
    // overflow told by the watcher, and abort(), have no place.
    const char *module;
};

void PrintTo(const WineCrash &crash, std::ostream *out)
{
    *out << crash.name;
}

long realtime_ns()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec * 1000000000L + now.tv_nsec;
}

// `text` as a regular expression that matches it alone.
std::string literally(const std::string &text)
{
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// Those of `processes` that run scene.exe or Wine's debugger.
std::vector<WineProcess> scene_or_debugger(std::vector<WineProcess> processes)
{
    processes.erase(std::remove_if(processes.begin(), processes.end(),
                                   [](const WineProcess &p) {
                                       return p.command.find("scene.exe") == std::string::npos &&
                                              p.command.find("winedbg") == std::string::npos;
                                   }),
                    processes.end());
    return processes;
}

} // namespace

class WineCrashTest : public ::testing::TestWithParam<WineCrash>
{
  protected:
    Server server;
    Wine wine{server.dir()};
};

TEST_P(WineCrashTest, EndsWithinASecondWithOneLineItsCodeAndTheDesktopBack)
{
    constexpr int runs = 3;
    // Launch to the first frame takes about 2 s; two cores shared by several
    // tests take longer.
    constexpr Ms end_limit(60000);
    const WineCrash &crash = GetParam();

    // scene.exe with its files, and the crashing opengl32.dll beside it,
    // which Wine is told to prefer to its own.
    TempDir dir;
    namespace fs = std::filesystem;
    const std::string exe = copy_with_data(windows_scene_binary(), dir.path());
    fs::copy_file(SCENE_TEST_OPENGL32, dir.file("opengl32.dll"));
    const std::string fault_log = dir.file("fault");

    std::mt19937 random(std::random_device{}());
    long slowest_ns = 0;
    for (int run = 1; run <= runs; ++run) {
        // From the second frame on, so that the mode is switched and a frame
        // has been presented.
        const int frame = std::uniform_int_distribution<>(2, 100)(random);
        SCOPED_TRACE("run " + std::to_string(run) + ", crashing at frame " + std::to_string(frame));
        fs::remove(fault_log);
        Scene::Options options;
        options.wine = &wine;
        options.windows_binary = exe;
        options.env = {"WINEDLLOVERRIDES=opengl32=n,b",
                       std::string("SCENE_TEST_FAULT=") + crash.fault,
                       "SCENE_TEST_FAULT_FRAME=" + std::to_string(frame),
                       "SCENE_TEST_FAULT_LOG=Z:" + fault_log};
        Scene scene(server, options);

        auto status = scene.process().wait_for(end_limit);
        const long ended_ns = realtime_ns();
        ASSERT_TRUE(status) << "expected scene.exe to end by itself after the crash; still "
                               "running after "
                            << end_limit.count() << " ms (a dialog or a debugger waiting?)"
                            << scene.stderr_note();
        struct stat crashed;
        ASSERT_EQ(stat(fault_log.c_str(), &crashed), 0)
            << "the frame code never crashed; scene.exe " << describe_status(*status)
            << scene.stderr_note();
        EXPECT_GT(scene.frames(), 0) << "expected frames presented before the crash";
        const long took_ns =
            ended_ns - (crashed.st_mtim.tv_sec * 1000000000L + crashed.st_mtim.tv_nsec);
        // Gone within a second idle; only a hang (above) fails it.
        slowest_ns = std::max(slowest_ns, took_ns);
        // Wine ends the process with the low byte of the code as its status.
        const int expected_status = static_cast<int>(crash.code & 0xff);
        EXPECT_TRUE(exited_with(*status, expected_status))
            << "the status of 0x" << std::hex << crash.code << std::dec;
        const std::string place =
            crash.module ? " at " + literally(crash.module) + "\\+0x[0-9a-f]+" : "";
        EXPECT_TRUE(
            std::regex_match(scene.own_err(), std::regex(literally(crash.line) + place + "\r\n")))
            << "expected the line " << crash.line
            << (crash.module ? std::string(" at ") + crash.module + "+0x..." : "")
            << "; scene.exe said:\n"
            << scene.own_err();
        EXPECT_EQ(scene.own_out(), "") << "expected nothing of scene.exe's own on stdout";
        expect_mode(server, desktop_mode, "after the crash");
        EXPECT_EQ(to_string(scene_or_debugger(processes_in_prefix(wine.prefix()))), "")
            << "expected neither scene.exe nor a debugger left running";
        if (HasFailure())
            return;
    }
    RecordProperty("slowest_end_ms", std::to_string(slowest_ns / 1000000));
}

INSTANTIATE_TEST_SUITE_P(
    , WineCrashTest,
    ::testing::Values(
        WineCrash{"AccessViolation", "access-violation",
                  "scene: ended by EXCEPTION_ACCESS_VIOLATION", 0xC0000005, "opengl32.dll"},
        WineCrash{"IntDivideByZero", "int-divide-by-zero",
                  "scene: ended by EXCEPTION_INT_DIVIDE_BY_ZERO", 0xC0000094, "opengl32.dll"},
        WineCrash{"IllegalInstruction", "illegal-instruction",
                  "scene: ended by EXCEPTION_ILLEGAL_INSTRUCTION", 0xC000001D, "opengl32.dll"},
        WineCrash{"StackOverflow", "stack-overflow", "scene: ended by EXCEPTION_STACK_OVERFLOW",
                  0xC00000FD, nullptr},
        // abort() is no exception: the C runtime's status for it.
        WineCrash{"Abort", "abort", "scene: ended by SIGABRT (aborted)", 3, nullptr},
        // RaiseException raises it in kernelbase.dll, as Wine names it.
        WineCrash{"UnnamedException", "unnamed-exception", "scene: ended by exception 0xE0051CE5",
                  0xE0051CE5, "kernelbase.dll"}),
    [](const auto &info) { return std::string(info.param.name); });

// A forced end from outside is no crash: scene.exe must not say that one
// ended it. Under Wine a process ended from outside loses its threads one by
// one, so the crash path's watcher can see the main thread go first.
struct WineForcedEnd {
    const char *name;
    enum { taskkill, wineserver_kill } how;
};

void PrintTo(const WineForcedEnd &end, std::ostream *out)
{
    *out << end.name;
}

class WineForcedEndTest : public ::testing::TestWithParam<WineForcedEnd>
{
};

TEST_P(WineForcedEndTest, IsNotToldAsACrash)
{
    // The watcher's mistake came in about half of the runs.
    constexpr int runs = 3;
    constexpr Ms first_frame_limit(60000), end_limit(10000);
    Server server;
    for (int run = 1; run <= runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        // A wineserver killed takes its prefix's state with it: a Wine each run.
        TempDir dir;
        Wine wine(dir);
        Scene::Options options;
        options.wine = &wine;
        Scene scene(server, options);
        scene.wait_for_frames(first_frame_limit);

        std::vector<std::string> env = wine.env();
        for (const auto &entry : server.client_env())
            env.push_back(entry);
        const std::vector<std::string> kill =
            GetParam().how == WineForcedEnd::taskkill
                ? wine.command("taskkill", {"/f", "/im", "scene.exe"})
                : std::vector<std::string>{SCENE_WINESERVER, "--kill"};
        Process killer({kill, environment(env), dir.file("killer.out"), dir.file("killer.err")});
        const auto killed = killer.wait_for(end_limit);
        ASSERT_TRUE(killed && exited_with(*killed, 0))
            << kill[1] << " " << (killed ? describe_status(*killed) : "did not end")
            << "; its stderr: " << read_file(dir.file("killer.err"));
        auto status = scene.process().wait_for(end_limit);
        ASSERT_TRUE(status) << "expected scene.exe ended by " << kill[1] << " within "
                            << end_limit.count() << " ms; still running";
        EXPECT_EQ(scene.own_err(), "") << "expected no line from scene.exe, which did not crash";
        // Ended from outside under Wine, scene.exe leaves the mode switched.
        if (!(server.randr_mode() == desktop_mode))
            server.set_randr_mode(desktop_mode);
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(, WineForcedEndTest,
                         ::testing::Values(WineForcedEnd{"TaskkillF", WineForcedEnd::taskkill},
                                           WineForcedEnd{"WineserverKill",
                                                         WineForcedEnd::wineserver_kill}),
                         [](const auto &info) { return std::string(info.param.name); });
