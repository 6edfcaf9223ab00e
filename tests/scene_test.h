// The fixture of every test that runs scene: a headless server of the test's
// own, up before the test and gone after it, with scene run on it.
#pragma once

#include "fixture/headless.h"

#include <gtest/gtest.h>

#include <memory>

class SceneTest : public ::testing::Test
{
  protected:
    headless::Server server;

    // Starts scene and waits until it presents frames in its mode, whatever
    // they show.
    std::unique_ptr<headless::Scene> start(const headless::Scene::Options &options = {})
    {
        auto scene = std::make_unique<headless::Scene>(server, options);
        scene->wait_for_frames(headless::Ms(20000));
        return scene;
    }

    // scene with the probe logging to the server's directory.
    headless::Scene::Options probed(std::vector<std::string> extra_env = {}) const
    {
        extra_env.push_back("SCENE_PROBE_LOG=" + probe_log());
        return {{}, extra_env};
    }
    std::string probe_log() const { return server.dir().file("probe.log"); }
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

// Expects the server to be in `expected` mode; `when` says at what point.
inline void expect_mode(headless::Server &server, headless::Mode expected, const std::string &when)
{
    headless::Mode mode = server.mode();
    EXPECT_TRUE(mode == expected) << when << ": expected the " << headless::to_string(expected)
                                  << " mode; it is in " << headless::to_string(mode);
}

// Ends scene with Esc held 100 ms and expects status 0 within `limit` of the
// press; returns how long it took.
inline headless::Ms end_with_esc(headless::Server &server, headless::Scene &scene,
                                 headless::Ms limit = headless::Ms(1000))
{
    using namespace headless;
    auto [status, elapsed] = headless::end_with_esc(server, scene.process(), limit);
    auto took = std::chrono::duration_cast<Ms>(elapsed);
    if (!status) {
        ADD_FAILURE() << "expected scene to end within " << limit.count()
                      << " ms of Esc; still running after " << took.count() << " ms";
        return took;
    }
    EXPECT_EQ(*status, 0) << "expected exit status 0 after Esc; scene " << describe_status(*status)
                          << "; its stderr: " << scene.err();
    return took;
}
