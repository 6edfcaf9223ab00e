// How a run ends, other than by one Esc: signals, a lost display and many runs
// in a row, on each kind of server; and a long run.

#include "fixture/frames.h"
#include "fixture/gl_error.h"
#include "fixture/watcher.h"
#include "scene_test.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <thread>

using namespace headless;

namespace
{

// The value after `name` on the probe log's line that starts with it.
std::vector<long> probe_values(const std::string &log, const std::string &name)
{
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + " ", 0) == 0) {
            std::istringstream fields(line.substr(name.size()));
            std::vector<long> values;
            for (std::string field; fields >> field;)
                if (field.find_first_not_of("0123456789x") == std::string::npos)
                    values.push_back(std::strtol(field.c_str(), nullptr, 0));
            return values;
        }
    ADD_FAILURE() << "no \"" << name << "\" line in the probe log:\n" << log;
    return {};
}

} // namespace

class StopSignal : public OnEachServerWith<int>
{
};

TEST_P(StopSignal, EndsTheLoopWithStatus128PlusNAndGivesTheDesktopBack)
{
    const int sig = test_case();
    for (int run = 1; run <= 3; ++run) {
        auto scene = start();
        auto sent = Clock::now();
        scene->process().signal(sig);
        auto status = scene->process().wait_for(scene->quiet_limit());
        auto took = std::chrono::duration_cast<Ms>(Clock::now() - sent).count();
        ASSERT_TRUE(status) << "run " << run << ": expected scene to end on " << strsignal(sig)
                            << "; still running after " << took << " ms";
        EXPECT_TRUE(exited_with(*status, 128 + sig)) << "run " << run;
        expect_desktop_back(server, "run " + std::to_string(run) + ", after the signal");
        EXPECT_EQ(scene->own_err(), "");
        RecordProperty("exit_ms_run" + std::to_string(run), std::to_string(took));
    }
}

INSTANTIATE_TEST_SUITE_P(
    , StopSignal, ::testing::Combine(every_server, ::testing::Values(SIGINT, SIGTERM, SIGHUP)),
    [](const auto &info) {
        return to_string(std::get<0>(info.param)) + "_" + sigabbrev_np(std::get<1>(info.param));
    });

class Lifecycle : public OnEachServer
{
};

INSTANTIATE_TEST_SUITE_P(, Lifecycle, every_server, server_name);

TEST_P(Lifecycle, SignalsIgnoredFromTheStartStayIgnored)
{
    auto scene = start({{}, {}, {SIGINT, SIGTERM, SIGHUP}});
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        scene->process().signal(sig);
    const long frames = scene->frames();
    EXPECT_FALSE(scene->process().wait_for(Ms(500)))
        << "expected scene to run on through signals it inherited as ignored; it ended";
    EXPECT_GT(scene->frames(), frames) << "expected scene still presenting frames";
    end_with_esc(server, *scene);
}

// The server killed, as a crash would, or shut down cleanly; under XWayland
// the display goes with the compositor. Each run is on a server of its own.
class LostDisplay : public ::testing::TestWithParam<std::tuple<Server::Kind, int>>
{
};

TEST_P(LostDisplay, InTheLoopEndsItAtOnceWithOneLine)
{
    constexpr int runs = 10;
    for (int run = 1; run <= runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Server server(std::get<0>(GetParam()));
        Scene scene(server);
        scene.wait_for_frames(Ms(20000));
        const std::string display = server.display_name();
        auto lost = Clock::now();
        server.kill(std::get<1>(GetParam()));
        auto status = scene.process().wait_for(scene.quiet_limit());
        auto took = std::chrono::duration_cast<Ms>(Clock::now() - lost).count();
        ASSERT_TRUE(status) << "expected scene to end on losing its display; still running after "
                            << took << " ms";
        RecordProperty("exit_ms_run" + std::to_string(run), std::to_string(took));
        EXPECT_TRUE(exited_with(*status, 1));
        EXPECT_EQ(scene.own_err(), "scene: lost the connection to the display " + display + "\n");
        EXPECT_TRUE(scene.process().group_gone(settle_limit))
            << "a process of scene's was still running " << settle_limit.count()
            << " ms after it ended";
        if (::testing::Test::HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(, LostDisplay,
                         ::testing::Combine(every_server, ::testing::Values(SIGKILL, SIGTERM)),
                         [](const auto &info) {
                             return to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) == SIGKILL ? "_Killed" : "_ShutDown");
                         });

// Killed at moments that sweep start-up, from before the connection to the
// first frames: one line and status 1, whether a library notices the lost
// connection or crashes on it. Never a crash signal, a broken pipe or a hang.
TEST(LostDisplayDuringStartUp, EndsItWithOneLineAndStatus1)
{
    constexpr int runs = 16, step_ms = 10;
    std::mt19937 random(std::random_device{}());
    std::map<std::string, int> outcomes;
    for (int run = 0; run < runs; ++run) {
        const int after_ms =
            run * step_ms + std::uniform_int_distribution<>(0, step_ms - 1)(random);
        SCOPED_TRACE("server killed " + std::to_string(after_ms) + " ms after scene's start");
        Server server;
        const std::string lost_line =
            "scene: lost the connection to the display " + server.display_name() + "\n";
        Scene scene(server);
        std::this_thread::sleep_for(Ms(after_ms));
        server.kill(SIGKILL);
        auto status = scene.process().wait_for(scene.quiet_limit());
        ASSERT_TRUE(status) << "expected scene to end within " << scene.quiet_limit().count()
                            << " ms; still running (a hang)";
        const std::string err = scene.own_err();
        EXPECT_TRUE(exited_with(*status, 1)) << "stderr: " << err;
        // Killed before scene reached it, the server is simply not there:
        // never that there was no display at all.
        const bool never_reached = err.rfind("scene: cannot ", 0) == 0 &&
                                   err.find("no display or console") == std::string::npos;
        EXPECT_TRUE(err == lost_line || (never_reached && err.find('\n') == err.size() - 1))
            << "expected one line: " << lost_line
            << "or that a start-up step failed; stderr: " << err;
        ++outcomes[err == lost_line ? "lost the connection" : "start-up step failed"];
        EXPECT_TRUE(scene.process().group_gone(settle_limit))
            << "a process of scene's was still running " << settle_limit.count()
            << " ms after it ended";
    }
    std::string summary;
    for (const auto &[outcome, count] : outcomes)
        summary += (summary.empty() ? "" : ", ") + outcome + " x" + std::to_string(count);
    RecordProperty("outcomes", summary);
}

// Gone after scene's first look at the display, before Allegro's: the line
// says what Allegro then met, no server there, not that there was no display.
TEST(LostDisplayDuringStartUp, AfterTheFirstLookIsToldAsNoServerThere)
{
    Server server;
    const std::string display = server.display_name();
    Scene scene(server, {{}, {"SCENE_PROBE_STOP_BEFORE_INIT=1"}});
    ASSERT_TRUE(process_stopped(scene.process().pid(), Ms(5000)))
        << "scene did not stop before allegro_init" << scene.stderr_note();
    server.kill(SIGKILL);
    scene.process().signal(SIGCONT);
    auto status = scene.process().wait_for(scene.quiet_limit());
    ASSERT_TRUE(status) << "expected scene to end within " << scene.quiet_limit().count()
                        << " ms; still running (a hang)";
    EXPECT_TRUE(exited_with(*status, 1));
    EXPECT_EQ(scene.own_err(),
              "scene: cannot open the display " + display + ": no X server answers there\n");
    EXPECT_TRUE(scene.process().group_gone(settle_limit));
}

// Fifty runs, ten in a row on each of five servers, so that the shards run
// side by side: a fault that shows in one of fifty runs still shows.
constexpr int runs_a_shard = 10;

class FiftyRuns : public OnEachServerWith<int>
{
};

TEST_P(FiftyRuns, TenInARowEachEndWithEscAndGiveTheDesktopBack)
{
    const int first = test_case() * runs_a_shard + 1;
    for (int run = first; run < first + runs_a_shard; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        auto scene = start();
        end_with_esc(server, *scene);
        expect_desktop_back(server, "run " + std::to_string(run) + ", after Esc");
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(, FiftyRuns,
                         ::testing::Combine(every_server, ::testing::Range(0, 50 / runs_a_shard)),
                         [](const auto &info) {
                             const int first = std::get<1>(info.param) * runs_a_shard + 1;
                             return to_string(std::get<0>(info.param)) + "_Runs" +
                                    std::to_string(first) + "To" +
                                    std::to_string(first + runs_a_shard - 1);
                         });

// Whether resident memory grew with the number of passes, from its size at
// pass 1000 to its peak, reached anew in `new_peaks` of the samples taken every
// 1000 passes after. A leak reaches a new peak in most samples; the allocator
// takes memory in steps, each with a plateau after it (a grown scene's one
// step of 1,028 kB at pass 8000 stood for the next 32,000 passes).
static bool grew_with_passes(long at_1000_kb, long peak_kb, long new_peaks)
{
    constexpr long allowed_kb = 1024, allowed_steps = 2;
    return peak_kb - at_1000_kb > allowed_kb && new_peaks > allowed_steps;
}

TEST(MemoryGrowth, IsALeakNotTheAllocatorsFewSteps)
{
    struct Case {
        const char *what;
        long at_1000_kb, peak_kb, new_peaks;
        bool grew;
    };
    for (const Case &c :
         {Case{"a leak of 200 bytes a pass", 90000, 91800, 9, true},
          Case{"a leak in three steps of 1 MB", 90000, 93072, 3, true},
          Case{"one step of 1,028 kB, then a plateau", 90408, 91500, 2, false},
          Case{"two steps of 4 MB", 90000, 98192, 2, false},
          Case{"a new peak in every sample, 900 kB in all", 90000, 90900, 9, false}})
        EXPECT_EQ(grew_with_passes(c.at_1000_kb, c.peak_kb, c.new_peaks), c.grew) << c.what;
}

// The number of passes comes from SCENE_LONG_RUN_PASSES, so the same test
// serves as the soak run.
TEST_F(SceneTest, LongRunKeepsTheStackLevelWithoutGLErrorsOrGrowingMemory)
{
    const char *setting = std::getenv("SCENE_LONG_RUN_PASSES");
    const long passes = setting ? std::atol(setting) : 10000;
    ASSERT_GE(passes, 2000) << "too few passes to compare memory over";
    Scene scene(server, probed({"SCENE_PROBE_ESC_AT_SWAP=" + std::to_string(passes)}));
    // By passes, however long they take: only frames that stop coming fail
    // it. What it will take is said early, for a run cut short from outside.
    constexpr long measured = 100;
    bool said = false;
    auto status = scene.wait_while_presenting([&](const Pace &pace) {
        if (said || pace.frames < measured)
            return;
        said = true;
        std::printf("long run: %s; its %ld passes take about %.0f s at that pace\n",
                    pace.describe().c_str(), passes,
                    std::chrono::duration<double>(pace.first + pace.time_for(passes)).count());
        std::fflush(stdout);
    });
    ASSERT_TRUE(status) << "expected scene to end after " << passes
                        << " passes; still running, but it stopped presenting for "
                        << scene.quiet_limit().count() << " ms: " << scene.pace().describe();
    ASSERT_EQ(*status, 0) << "scene " << describe_status(*status) << scene.stderr_note();

    const std::string log = read_file(probe_log());
    EXPECT_EQ(probe_values(log, "swaps"), std::vector<long>{passes});
    auto errors = probe_values(log, "gl-errors");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], 0) << "GL errors in " << errors[0] << " frames of the loop; the first, "
                            << first_gl_error(scene);
    auto depth = probe_values(log, "stack-depth-changes");
    ASSERT_EQ(depth.size(), 2u);
    EXPECT_EQ(depth[0], 0) << "the modelview stack was not at its depth before the first pass "
                           << "at " << depth[0] << " swaps, the first at swap " << depth[1];
    auto rss = probe_values(log, "rss-kb");
    ASSERT_EQ(rss.size(), 3u);
    auto peaks = probe_values(log, "rss-new-peaks");
    ASSERT_EQ(peaks.size(), 2u);
    EXPECT_FALSE(grew_with_passes(rss[0], rss[2], peaks[0]))
        << "resident memory grew from " << rss[0] << " kB at pass 1000 to a peak of " << rss[2]
        << " kB by pass " << passes << ", a new peak in " << peaks[0] << " of the " << peaks[1]
        << " samples after pass 1000 (one every 1000 passes)";
    RecordProperty("rss_kb_at_1000", std::to_string(rss[0]));
    RecordProperty("rss_kb_last", std::to_string(rss[1]));
    RecordProperty("rss_kb_max", std::to_string(rss[2]));
}
