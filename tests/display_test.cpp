// What a person sees: the mode, the picture, and how Esc and other keys act,
// on each kind of server.

#include "fixture/frames.h"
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

    FrameHold hold(server.dir(), chosen_frames());
    auto scene = start({{}, hold.env()});
    expect_mode(server, mode_while_running(server), "while scene runs");
    const auto grabs = grab_held_frames(server, *scene, hold, [&](long frame) {
        // The emulated switch: the compositor's whole output shows the 640x480
        // picture scaled up.
        if (server.description().emulated_switch && server.description().screenshot &&
            frame == hold.frames().front())
            expect_output(server, read_png(frame_reference(frame)),
                          "the reference picture of frame " + std::to_string(frame) + " scaled up",
                          "while scene is held at frame " + std::to_string(frame));
    });
    end_with_esc(server, *scene);
    if (std::string error = first_gl_error(*scene); !error.empty())
        ADD_FAILURE() << "scene raised " << error;
    if (std::string mismatch = frame_pictures_mismatch(grabs, this_test()); !mismatch.empty())
        ADD_FAILURE() << mismatch;
}

// Esc goes down as scene is held at a frame, so that it is running then: one
// that ends by itself before is not ended by Esc.
TEST_P(Display, EscEndsItWithinASecondAndGivesTheDesktopBack)
{
    constexpr long esc_frame = 30;
    FrameHold hold(server.dir(), {esc_frame});
    auto scene = start({{}, hold.env()});
    hold.wait(*scene, Ms(20000));
    // Allegro reads the keys on a thread of its own: a moment at the frame.
    constexpr Ms reading(30);
    Ms took = end_with_esc(server, *scene, Ms(1000), [&] {
        std::this_thread::sleep_for(reading);
        hold.release();
    });
    RecordProperty("esc_to_exit_ms", std::to_string(took.count()));
    expect_desktop_back(server, "after Esc");
    EXPECT_EQ(scene->out(), "") << "expected nothing on stdout";
    EXPECT_EQ(scene->err(), "") << "expected nothing on stderr";
}

// The keys go down one after the other, each as a frame is held and up again
// three frames later: Allegro's input thread reads them as the frame after a
// hold starts, so each is down for two frames at least. The chosen frames
// after them must still be their reference pictures.
TEST_P(Display, KeysOtherThanEscChangeNothing)
{
    const std::vector<unsigned long> keys = {XK_space, XK_Return,    XK_q,        XK_F1,
                                             XK_Left,  XK_Control_L, XK_BackSpace};
    constexpr long apart = 3;
    const long last_key_up = 1 + apart * static_cast<long>(keys.size());
    const std::vector<long> chosen = chosen_frames();
    std::vector<long> held;
    for (long frame = 1; frame <= last_key_up; frame += apart)
        held.push_back(frame);
    for (long frame : chosen)
        if (frame > last_key_up)
            held.push_back(frame);
    ASSERT_GT(held.back(), last_key_up)
        << "expected a chosen frame after frame " << last_key_up << " in "
        << reference_file(frames_reference) << ", where the keys are up again";

    FrameHold hold(server.dir(), held);
    auto scene = start({{}, hold.env()});
    // Allegro reads the keys on a thread of its own: a moment at each frame.
    constexpr Ms reading(30);
    auto grabs = grab_held_frames(server, *scene, hold, [&](long frame) {
        if (frame > last_key_up)
            return;
        const size_t key = static_cast<size_t>((frame - 1) / apart);
        if (key > 0)
            server.key(keys[key - 1], false);
        if (key < keys.size())
            server.key(keys[key], true);
        std::this_thread::sleep_for(reading);
    });
    grabs.erase(std::remove_if(grabs.begin(), grabs.end(),
                               [&](const FramePicture &grab) {
                                   return std::find(chosen.begin(), chosen.end(), grab.frame) ==
                                          chosen.end();
                               }),
                grabs.end());
    const long frames = scene->frames();
    EXPECT_FALSE(scene->process().wait_for(Ms(300)))
        << "expected scene still running after keys other than Esc; it ended";
    EXPECT_GT(scene->frames(), frames) << "expected scene still presenting frames";
    expect_mode(server, mode_while_running(server), "after the other keys");
    end_with_esc(server, *scene);
    if (std::string mismatch = frame_pictures_mismatch(grabs, this_test()); !mismatch.empty())
        ADD_FAILURE() << "with keys other than Esc pressed from frame 1 to frame " << last_key_up
                      << ", " << mismatch;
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
