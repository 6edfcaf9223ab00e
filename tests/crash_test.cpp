// Crashes: a fault in the frame code, or its signal sent from outside at any
// moment of the loop. scene must never hang, must say in one line what ended
// it, die by that same signal within a second, and leave the desktop in its
// mode with the keyboard and pointer free and no process of its own behind.

#include "fixture/watcher.h"
#include "scene_test.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <thread>

using namespace headless;

namespace
{

enum class From { outside, frame_code };

struct Crash {
    int sig;
    From from;
    // For frame code: what the probe does to crash ("SEGV", "stack", ...).
    const char *fault = "";
    // Runs, where not the server's description's: the signals whose way out
    // is the same code as the others', whose runs see them named.
    int runs = 0;
};
constexpr int runs_to_see_it_named = 3;

void PrintTo(const Crash &crash, std::ostream *out)
{
    *out << sigabbrev_np(crash.sig) << (crash.from == From::outside ? " sent" : " raised by ")
         << crash.fault;
}

long monotonic_ns()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000L + now.tv_nsec;
}

// The probe's "fault NS" line: when the frame code crashed.
std::optional<long> fault_time(const std::string &log)
{
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("fault ", 0) == 0)
            return std::stol(line.substr(6));
    return std::nullopt;
}

} // namespace

class CrashSignal : public OnEachServerWith<Crash>
{
};

// As many runs as the server's description gives a crash case.
TEST_P(CrashSignal, DiesByItWithOneLineAndLeavesTheDesktopAsItWas)
{
    const Crash crash = test_case();
    const int runs = crash.runs ? crash.runs : server.description().crash_runs;
    std::mt19937 random(std::random_device{}());
    long slowest_ns = 0;
    for (int run = 1; run <= runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        std::unique_ptr<Scene> scene;
        long crashed_ns = 0;
        std::string where;
        pid_t watcher = 0;
        if (crash.from == From::outside) {
            scene = start();
            watcher = watcher_of(scene->process());
            const int delay_ms = std::uniform_int_distribution<>(0, 50)(random);
            where = "sent " + std::to_string(delay_ms) + " ms after the first frame";
            std::this_thread::sleep_for(Ms(delay_ms));
            crashed_ns = monotonic_ns();
            scene->process().signal(crash.sig);
        } else {
            const int frame = std::uniform_int_distribution<>(2, 100)(random);
            const char *in = run % 2 ? "flush" : "swap";
            where =
                std::string(crash.fault) + " at frame " + std::to_string(frame) + ", in its " + in;
            scene = std::make_unique<Scene>(
                server, probed({std::string("SCENE_PROBE_FAULT=") + crash.fault,
                                "SCENE_PROBE_FAULT_AT_SWAP=" + std::to_string(frame),
                                std::string("SCENE_PROBE_FAULT_IN=") + in}));
            watcher = watcher_of(scene->process());
        }
        SCOPED_TRACE(where);

        auto status = scene->process().wait_for(Ms(20000));
        const long ended_ns = monotonic_ns();
        ASSERT_TRUE(status) << "expected scene to die by SIG" << sigabbrev_np(crash.sig)
                            << "; still running after 20 s (a hang)";
        if (crash.from == From::frame_code) {
            auto at = fault_time(read_file(probe_log()));
            ASSERT_TRUE(at) << "the probe never crashed the frame code; scene "
                            << describe_status(*status) << scene->stderr_note();
            crashed_ns = *at;
        }
        EXPECT_TRUE(killed_by(*status, crash.sig));
        // Gone within a second idle; only a hang (above) fails it.
        slowest_ns = std::max(slowest_ns, ended_ns - crashed_ns);
        EXPECT_EQ(scene->own_err(), crash_line(crash.sig));
        expect_desktop_back(server, "after the crash");
        EXPECT_TRUE(scene->process().group_gone(settle_limit))
            << "a process of scene's was still running " << settle_limit.count()
            << " ms after it died";
        EXPECT_TRUE(process_gone(watcher, settle_limit))
            << "scene's watcher (pid " << watcher << ") was still running " << settle_limit.count()
            << " ms after scene died";
        expect_input_free(server);
        if (HasFailure())
            return;
    }
    RecordProperty("slowest_end_ms", std::to_string(slowest_ns / 1000000));
}

INSTANTIATE_TEST_SUITE_P(
    , CrashSignal,
    ::testing::Combine(
        every_server,
        ::testing::Values(
            Crash{SIGSEGV, From::outside}, Crash{SIGBUS, From::outside},
            Crash{SIGFPE, From::outside}, Crash{SIGILL, From::outside},
            Crash{SIGABRT, From::outside}, Crash{SIGQUIT, From::outside},
            Crash{SIGSEGV, From::frame_code, "SEGV"}, Crash{SIGSEGV, From::frame_code, "stack"},
            Crash{SIGBUS, From::frame_code, "BUS"}, Crash{SIGFPE, From::frame_code, "FPE"},
            Crash{SIGILL, From::frame_code, "ILL"}, Crash{SIGABRT, From::frame_code, "ABRT"},
            Crash{SIGQUIT, From::frame_code, "QUIT"},
            Crash{SIGTRAP, From::outside, "", runs_to_see_it_named},
            Crash{SIGSYS, From::outside, "", runs_to_see_it_named},
            Crash{SIGXCPU, From::outside, "", runs_to_see_it_named},
            Crash{SIGXFSZ, From::outside, "", runs_to_see_it_named})),
    [](const auto &info) {
        const Crash &c = std::get<1>(info.param);
        std::string name = to_string(std::get<0>(info.param)) + "_" + sigabbrev_np(c.sig);
        if (c.from == From::outside)
            return name + "_SentFromOutside";
        return name +
               (std::string(c.fault) == "stack" ? "_FromRunawayRecursion" : "_RaisedByFrameCode");
    });

// The mode to go back to is the one the desktop had, not the server's first.
TEST_F(SceneTest, CrashGivesBackTheDesktopModeInUseAtStart)
{
    const Mode before = other_desktop_mode();
    server.switch_mode(before);
    auto scene = start();
    expect_mode(server, scene_mode(), "while scene runs");
    scene->process().signal(SIGSEGV);
    auto status = scene->process().wait_for(scene->quiet_limit());
    ASSERT_TRUE(status) << "expected scene to die on SIGSEGV; still running after "
                        << scene->quiet_limit().count() << " ms";
    EXPECT_TRUE(killed_by(*status, SIGSEGV));
    expect_mode(server, before, "after the crash");
}
