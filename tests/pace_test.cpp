// A scene as slow as a heavy one, its presentation slowed by a preloaded
// library: the fixture's limits follow the pace it measures, so the proof is
// the same, only slower, and a scene that stops presenting is named by frame.

#include "fixture/hold.h"
#include "scene_test.h"

using namespace headless;

namespace
{

struct SlowCase {
    const char *name;
    long delay_ms;
    long held_frame;
};

void PrintTo(const SlowCase &c, std::ostream *out)
{
    *out << c.name;
}

Scene::Options slowed(long delay_ms, std::vector<std::string> env = {})
{
    Scene::Options options;
    options.preload = {SCENE_SLOW_SWAP};
    options.env = std::move(env);
    options.env.push_back("SCENE_SLOW_SWAP_MS=" + std::to_string(delay_ms));
    return options;
}

} // namespace

class SlowScene : public SceneTest, public ::testing::WithParamInterface<SlowCase>
{
};

// Held at a frame, measured at its pace, and ended by Esc held for as long as
// a frame of it needs to see the key.
TEST_P(SlowScene, IsHeldMeasuredAndEndedByEscAtItsPace)
{
    const SlowCase &c = GetParam();
    FrameHold hold(server.dir(), {c.held_frame});
    auto options = slowed(c.delay_ms, hold.env());
    auto scene = start(options);
    EXPECT_EQ(hold.wait(*scene, Ms(20000)), c.held_frame);
    hold.release();
    while (scene->frames() < c.held_frame + 2 && scene->process().running())
        std::this_thread::sleep_for(Ms(10));
    const Pace pace = scene->pace();
    EXPECT_GE(pace.per_frame, Ms(c.delay_ms))
        << "expected the measured pace to hold the " << c.delay_ms << " ms that each frame is "
        << "slowed by; " << pace.describe();
    end_with_esc(server, *scene);
}

INSTANTIATE_TEST_SUITE_P(, SlowScene,
                         ::testing::Values(SlowCase{"ThirtyFramesASecond", 33, 30},
                                           SlowCase{"ThreeFramesASecond", 300, 3}),
                         [](const auto &info) { return std::string(info.param.name); });

// Frames that stop coming end the wait, with the frame it stopped at.
TEST_F(SceneTest, ASceneThatStopsPresentingIsNamedByFrame)
{
    constexpr long stop_after = 5;
    auto scene = start(slowed(33, {"SCENE_SLOW_SWAP_STOP_AFTER=" + std::to_string(stop_after)}));
    EXPECT_FALSE(scene->wait_while_presenting())
        << "expected the wait to end with scene still running";
    const std::string said = scene->pace().describe();
    EXPECT_EQ(said.rfind("it has presented " + std::to_string(stop_after) + " frames, ", 0), 0u)
        << said;
}

// The libraries' exit handlers, slow on a busy machine, are no frame that
// did not return: Esc still ends it with status 0 and no line.
TEST_F(SceneTest, SlowExitHandlersAfterEscAreNoStuckFrame)
{
    auto scene = start(slowed(0, {"SCENE_SLOW_SWAP_END_MS=1500"}));
    end_with_esc(server, *scene);
    EXPECT_EQ(scene->own_err(), "");
}

// So are they after Esc at the first pass, when the loop has not once come
// round to ask whether a stop was requested.
TEST_F(SceneTest, SlowExitHandlersAfterEscAtTheFirstPassAreNoStuckFrame)
{
    Scene scene(server, slowed(0, {"SCENE_SLOW_SWAP_END_MS=1500", "SCENE_PROBE_ESC_DOWN=1"}));
    auto status = scene.process().wait_for(Ms(20000));
    ASSERT_TRUE(status) << "expected scene to end by itself with Esc down; still running";
    EXPECT_TRUE(exited_with(*status, 0))
        << "expected status 0; scene " << describe_status(*status) << scene.stderr_note();
    EXPECT_EQ(scene.own_err(), "");
}
