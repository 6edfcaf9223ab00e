// What a person sees: the mode, the picture, and how Esc and other keys act,
// on each kind of server.

#include "fixture/frames.h"
#include "fixture/gl_error.h"
#include "fixture/reference.h"
#include "scene_test.h"

#include <algorithm>

using namespace headless;

class Display : public OnEachServer
{
};

INSTANTIATE_TEST_SUITE_P(, Display, every_server, server_name);

// The chosen frames' pictures are taken with the keys of
// tests/reference/input.txt played, each at its frame; the probe holds scene
// before that frame until Allegro's key[] shows them.
TEST_P(Display, ShowsTheReferencePictureIn640x480FrameAfterFrame)
{
    ASSERT_TRUE(server.mode() == desktop_mode) << "expected the desktop in 1024x768 at first";

    FrameHold hold(server.dir(), chosen_frames(), reference_keys());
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
    if (!hold.keys_seen_ms().empty())
        RecordProperty("keys_seen_max_ms",
                       std::to_string(*std::max_element(hold.keys_seen_ms().begin(),
                                                        hold.keys_seen_ms().end())));
    const long frames = scene->frames();
    EXPECT_FALSE(scene->process().wait_for(Ms(300)))
        << "expected scene still running after the keys of the script; it ended";
    EXPECT_GT(scene->frames(), frames) << "expected scene still presenting frames";
    end_with_esc(server, *scene);
    if (std::string error = first_gl_error(*scene); !error.empty())
        ADD_FAILURE() << "scene raised " << error;
    if (std::string mismatch = frame_pictures_mismatch(grabs, this_test()); !mismatch.empty())
        ADD_FAILURE() << "with the keys of " << reference_file(keys_reference) << " played, "
                      << mismatch;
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
    Ms took = end_with_esc(server, *scene, [&] {
        std::this_thread::sleep_for(reading);
        hold.release();
    });
    RecordProperty("esc_to_exit_ms", std::to_string(took.count()));
    expect_desktop_back(server, "after Esc");
    EXPECT_EQ(scene->own_out(), "") << "expected nothing of scene's own on stdout";
    EXPECT_EQ(scene->own_err(), "") << "expected nothing of scene's own on stderr";
}

// The skeleton's script presses seven keys other than Esc, which it ignores,
// and its chosen frames' pictures were taken under them: a run with no key
// at all must show the same. A scene with a script of its own answers its
// keys, and the picture test holds it under them.
TEST_P(Display, KeysOtherThanEscChangeNothing)
{
    const KeyScript script = reference_keys();
    if (to_text(script) != to_text(parse_key_script(default_key_script, "the skeleton's script")))
        GTEST_SKIP() << reference_file(keys_reference)
                     << " is a script of this scene's own, whose keys change what it shows: the "
                        "picture test holds its chosen frames under them";
    FrameHold hold(server.dir(), chosen_frames());
    auto scene = start({{}, hold.env()});
    const auto grabs = grab_held_frames(server, *scene, hold);
    end_with_esc(server, *scene);
    if (std::string mismatch = frame_pictures_mismatch(grabs, this_test()); !mismatch.empty())
        ADD_FAILURE() << "with no key pressed, where the references were taken with the keys of "
                      << reference_file(keys_reference)
                      << " played, which are not Esc: so scene answers them. If it should, give "
                         "it a key script of its own there and accept its pictures. "
                      << mismatch;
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
