// The fixture of every test that runs scene: a headless server of the test's
// own, up before the test and gone after it, with scene run on it.
#pragma once

#include "fixture/headless.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <memory>

class SceneTest : public ::testing::Test
{
  protected:
    headless::Server server;

    // Starts scene and waits for its first frame: the whole picture green.
    std::unique_ptr<headless::Scene> start(const headless::Scene::Options &options = {})
    {
        auto scene = std::make_unique<headless::Scene>(server, options);
        scene->wait_for_picture(headless::half_green, headless::colour_tolerance,
                                headless::Ms(20000));
        return scene;
    }

    // scene with the probe preloaded, logging to the server's directory.
    headless::Scene::Options probed(std::vector<std::string> extra_env = {}) const
    {
        extra_env.push_back(std::string("LD_PRELOAD=") + headless::probe_library());
        extra_env.push_back("SCENE_PROBE_LOG=" + probe_log());
        return {{}, extra_env};
    }
    std::string probe_log() const { return server.dir().file("probe.log"); }
};

// Holds Esc down for 100 ms and expects scene to end with status 0 within
// `limit` of the press; returns how long it took.
inline headless::Ms end_with_esc(headless::Server &server, headless::Scene &scene,
                                 headless::Ms limit = headless::Ms(1000))
{
    using namespace headless;
    auto pressed = Clock::now();
    server.key(XK_Escape, true);
    auto status = scene.process().wait_for(Ms(100));
    server.key(XK_Escape, false);
    if (!status)
        status = scene.process().wait_for(
            std::chrono::duration_cast<Ms>(limit - (Clock::now() - pressed)));
    auto took = std::chrono::duration_cast<Ms>(Clock::now() - pressed);
    if (!status) {
        ADD_FAILURE() << "expected scene to end within " << limit.count()
                      << " ms of Esc; still running after " << took.count() << " ms";
        return took;
    }
    EXPECT_EQ(*status, 0) << "expected exit status 0 after Esc; scene " << describe_status(*status)
                          << "; its stderr: " << scene.err();
    return took;
}
