// What a person sees: the mode, the picture, and how Esc and other keys act,
// on each kind of server.

#include "fixture/reference.h"
#include "scene_test.h"

#include <X11/keysym.h>

#include <thread>

using namespace headless;

class Display : public OnEachServer
{
};

INSTANTIATE_TEST_SUITE_P(, Display, every_server, server_name);

TEST_P(Display, ShowsTheReferencePictureIn640x480FrameAfterFrame)
{
    ASSERT_TRUE(server.mode() == desktop_mode) << "expected the desktop in 1024x768 at first";

    auto scene = start();
    expect_mode(server, mode_while_running(server), "while scene runs");
    // The emulated switch: the compositor's whole output shows the 640x480
    // picture scaled up.
    if (server.description().emulated_switch && server.description().screenshot)
        expect_output(server, read_png(reference_file(picture_reference)),
                      "the reference picture scaled up", "while scene runs");
    std::vector<Image> grabs;
    for (int grab = 0; grab < 5; ++grab) {
        std::this_thread::sleep_for(Ms(100));
        grabs.push_back(server.grab(scene_width, scene_height));
    }
    end_with_esc(server, *scene);
    if (std::string mismatch = reference_picture_mismatch(grabs, this_test()); !mismatch.empty())
        ADD_FAILURE() << mismatch;
}

TEST_P(Display, EscEndsItWithinASecondAndGivesTheDesktopBack)
{
    auto scene = start();
    Ms took = end_with_esc(server, *scene);
    RecordProperty("esc_to_exit_ms", std::to_string(took.count()));
    expect_desktop_back(server, "after Esc");
    EXPECT_EQ(scene->out(), "") << "expected nothing on stdout";
    EXPECT_EQ(scene->err(), "") << "expected nothing on stderr";
}

TEST_P(Display, KeysOtherThanEscChangeNothing)
{
    auto scene = start();
    const Image before = server.grab(scene_width, scene_height);
    for (unsigned long other :
         {XK_space, XK_Return, XK_q, XK_F1, XK_Left, XK_Control_L, XK_BackSpace})
        server.press(other, Ms(100));
    const long frames = scene->frames();
    EXPECT_FALSE(scene->process().wait_for(Ms(300)))
        << "expected scene still running after keys other than Esc; it ended";
    EXPECT_GT(scene->frames(), frames) << "expected scene still presenting frames";
    const Image after = server.grab(scene_width, scene_height);
    const PictureDiff diff = compare_pictures(before, after, colour_tolerance);
    EXPECT_EQ(diff.differing, 0) << "the picture changed while other keys were pressed: "
                                 << describe(diff, before, after);
    expect_mode(server, mode_while_running(server), "after the other keys");
    end_with_esc(server, *scene);
}

TEST_F(SceneTest, EscDownAsTheLoopStartsPresentsExactlyOneFrame)
{
    Scene scene(server, probed({"SCENE_PROBE_ESC_DOWN=1"}));
    auto status = scene.process().wait_for(Ms(20000));
    ASSERT_TRUE(status) << "expected scene to end by itself with Esc down; still running";
    EXPECT_EQ(*status, 0) << "scene " << describe_status(*status) << scene.stderr_note();
    std::string log = read_file(probe_log());
    EXPECT_NE(("\n" + log).find("\nswaps 1\n"), std::string::npos)
        << "expected exactly one presented frame; the probe logged:\n"
        << log;
}
