// The rule that every test holds scene to: its own lines (those beginning
// "scene: ") and nothing else of its output, since a grown scene's libraries
// write their own (a sound library with no device, a toolkit without its
// plugin), before its first frame, as it runs and as it exits. With such
// lines written around it on both streams, scene still says exactly its own
// on each way it ends, and the lines come through.

#include "scene_test.h"

#include <csignal>

using namespace headless;

namespace
{

struct End {
    const char *name;
    int sig; // sent from outside, or 0 for Esc
    const char *line;
};

void PrintTo(const End &end, std::ostream *out)
{
    *out << end.name;
}

} // namespace

class LibraryLines : public SceneTest, public ::testing::WithParamInterface<End>
{
};

TEST_P(LibraryLines, PassThroughWhileScenesOwnAreHeld)
{
    const End &end = GetParam();
    Scene::Options options;
    options.preload = {SCENE_LIBRARY_LINES};
    auto scene = start(options);
    wait_until(scene->quiet_limit(), [&] { return scene->frames() >= 10; });
    if (end.sig == 0) {
        end_with_esc(server, *scene);
    } else {
        scene->process().signal(end.sig);
        const auto status = scene->wait_while_presenting();
        ASSERT_TRUE(status) << "expected scene to end after " << sigabbrev_np(end.sig)
                            << "; still running: " << scene->pace().describe();
        EXPECT_TRUE(end.sig == SIGSEGV ? killed_by(*status, end.sig)
                                       : exited_with(*status, 128 + end.sig));
    }
    expect_desktop_back(server, "after the end");
    EXPECT_EQ(scene->own_err(), end.line) << "its whole stderr: " << scene->all_err();
    EXPECT_EQ(scene->own_out(), "") << "its whole stdout: " << scene->all_out();
    for (const char *when : {"start", "frame"})
        EXPECT_NE(scene->all_err().find(std::string("cannot find card '0' (") + when + ")"),
                  std::string::npos)
            << "expected the library's line at its " << when << " on stderr: " << scene->all_err();
}

INSTANTIATE_TEST_SUITE_P(, LibraryLines,
                         ::testing::Values(End{"Esc", 0, ""}, End{"Sigterm", SIGTERM, ""},
                                           End{"Sigsegv", SIGSEGV,
                                               "scene: ended by SIGSEGV (segmentation fault)\n"}),
                         [](const auto &info) { return std::string(info.param.name); });
