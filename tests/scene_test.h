// The fixture of every test that runs scene: a headless server of the test's
// own, up before the test and gone after it, with scene run on it.
#pragma once

#include "fixture/headless.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>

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

// Expects the server to be in `expected` mode; `when` says at what point.
inline void expect_mode(headless::Server &server, headless::Mode expected, const std::string &when)
{
    headless::Mode mode = server.mode();
    EXPECT_TRUE(mode == expected) << when << ": expected the " << headless::to_string(expected)
                                  << " mode; it is in " << headless::to_string(mode);
}

// Expects the keyboard and the pointer free for another program to take, as
// they are once the server has seen scene's connection close.
inline void expect_input_free(headless::Server &server)
{
    using namespace headless;
    constexpr Ms limit(500);
    auto deadline = Clock::now() + limit;
    for (auto input : {Server::Input::keyboard, Server::Input::pointer}) {
        bool free = server.grab_input(input);
        while (!free && Clock::now() < deadline) {
            std::this_thread::sleep_for(Ms(5));
            free = server.grab_input(input);
        }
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
        {SIGSEGV, "segmentation fault"}, {SIGBUS, "bus error"}, {SIGFPE, "arithmetic exception"},
        {SIGILL, "illegal instruction"}, {SIGABRT, "aborted"},  {SIGQUIT, "quit"},
    };
    auto name = names.find(sig);
    return std::string("scene: ended by SIG") + sigabbrev_np(sig) + " (" +
           (name == names.end() ? "not a crash signal" : name->second) + ")\n";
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
