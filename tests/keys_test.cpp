// Key scripts: how one is read, and the round trip of a live session's keys
// and pointer, recorded by frame as scene saw them and played back into it,
// frame for frame.

#include "fixture/hold.h"
#include "fixture/reference.h"
#include "scene_test.h"

#include <X11/keysym.h>

using namespace headless;

namespace
{

// One row of the error table. `says` is compared with the whole message, so each row writes out
// the "input.txt:LINE: " prefix as well. `name` becomes the last part of the test's name, so it
// has to be unique among the rows and hold only characters that GoogleTest accepts there.
struct BadScript {
    const char *name;
    const char *text;
    const char *says; // what the error says after "input.txt:LINE: "
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadScript. Without it a failing case would be printed as the struct's raw bytes.
void PrintTo(const BadScript &c, std::ostream *out)
{
    *out << c.name;
}

} // namespace

TEST(KeyScript, ReadsFramesKeysPointerAndCommentsInOrder)
{
    // The input mixes in what the reader has to skip: comment lines, a blank line, and spaces
    // before, between and after the words. It holds nine events, of which "42 move 0 0" is
    // dropped, so eight are left.
    const KeyScript script = parse_key_script(
        "// Left, then both.\n\n10 down LEFT\n  12   down  SPACE  \n40 up LEFT\n40 up SPACE\n"
        "// The pointer, and a click.\n41 move 40 -10\n42 down MOUSE_RIGHT\n42 move 0 0\n"
        "45 up MOUSE_RIGHT\n45 move -3 7\n",
        "input.txt");
    // Writing the script back as text checks frames, order and names at once, with the spacing
    // reduced to single blanks.
    EXPECT_EQ(to_text(script), "10 down LEFT\n12 down SPACE\n40 up LEFT\n40 up SPACE\n"
                               "41 move 40 -10\n42 down MOUSE_RIGHT\n45 up MOUSE_RIGHT\n"
                               "45 move -3 7\n")
        << "a move of nothing is no change";
    // Fatal on a mismatch, since the lines below index into the script and would read past the end
    // of a shorter one.
    ASSERT_EQ(script.size(), 8u);
    EXPECT_EQ(script[0].keysym, static_cast<unsigned long>(XK_Left));
    EXPECT_EQ(script[1].keysym, static_cast<unsigned long>(XK_space));
    EXPECT_EQ(script[5].button, 3) << "MOUSE_RIGHT is X's button 3";
    EXPECT_TRUE(script[4].is_move());
    // Each frame is listed once, however many events it has: frames 40 and 45 have two each, so
    // eight events give six frames.
    EXPECT_EQ(key_frames(script), (std::vector<long>{10, 12, 40, 41, 42, 45}));
    // A script with nothing but comments is valid and empty, not an error.
    EXPECT_TRUE(parse_key_script("// no keys\n", "input.txt").empty());
}

class KeyScriptError : public ::testing::TestWithParam<BadScript>
{
};

// Passes only if the parser throws a std::runtime_error with exactly the expected text. A script
// that is accepted reaches ADD_FAILURE, and an exception of another type is not caught here, so
// GoogleTest reports it as a failure.
TEST_P(KeyScriptError, NamesTheLineAndWhatIsWrong)
{
    const BadScript &c = GetParam();
    try {
        parse_key_script(c.text, "input.txt");
        ADD_FAILURE() << "expected an error for\n" << c.text;
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(std::string(e.what()), c.says);
    }
}

INSTANTIATE_TEST_SUITE_P(
    , KeyScriptError,
    ::testing::Values(
        BadScript{"TwoWords", "10 down\n",
                  "input.txt:1: expected \"FRAME down KEY\", \"FRAME up KEY\" or \"FRAME move DX "
                  "DY\", read \"10 down\""},
        BadScript{"NeitherDownNorUp", "// a\n10 press LEFT\n",
                  "input.txt:2: expected \"FRAME down KEY\", \"FRAME up KEY\" or \"FRAME move DX "
                  "DY\", read \"10 press "
                  "LEFT\""},
        BadScript{"FrameOne", "1 down LEFT\n",
                  "input.txt:1: \"1\" is no frame for a key: frames from 2 (frame 1 is drawn "
                  "before any key can be seen)"},
        BadScript{"NoNumber", "ten down LEFT\n",
                  "input.txt:1: \"ten\" is no frame for a key: frames from 2 (frame 1 is drawn "
                  "before any key can be seen)"},
        BadScript{"Backwards", "10 down LEFT\n5 up LEFT\n",
                  "input.txt:2: frame 5 comes after frame 10; the lines go in ascending order"},
        BadScript{"UnknownKey", "10 down Left\n",
                  "input.txt:1: \"Left\" is no key name; the names are Allegro's without KEY_ "
                  "(LEFT, SPACE, A, F1, LCONTROL, ENTER), and MOUSE_LEFT, MOUSE_RIGHT, "
                  "MOUSE_MIDDLE for the pointer's buttons"},
        BadScript{"AMoveWithOneNumber", "10 move 40\n",
                  "input.txt:1: expected \"FRAME down KEY\", \"FRAME up KEY\" or \"FRAME move DX "
                  "DY\", read \"10 move 40\""},
        BadScript{"AMoveByNoNumber", "10 move 40 up\n",
                  "input.txt:1: \"up\" is no move: a number of pixels, from -10000 to 10000"},
        BadScript{"AMoveFartherThanAnyScreen", "10 move -20000 0\n",
                  "input.txt:1: \"-20000\" is no move: a number of pixels, from -10000 to 10000"},
        BadScript{"TwoMovesInAFrame", "10 move 1 0\n10 move 0 1\n",
                  "input.txt:2: a second move at frame 10; a frame finds the pointer moved once: "
                  "add them up"},
        BadScript{"AButtonUpNotDown", "10 up MOUSE_LEFT\n",
                  "input.txt:1: MOUSE_LEFT goes up at frame 10, but it is not down"},
        BadScript{"Esc", "10 down ESC\n",
                  "input.txt:1: ESC ends scene; a script plays the other keys, and the tests end "
                  "it with Esc"},
        BadScript{"DownTwice", "10 down LEFT\n20 down LEFT\n",
                  "input.txt:2: LEFT goes down at frame 20, but it is down since frame 10"},
        BadScript{"UpNotDown", "10 down LEFT\n20 up RIGHT\n",
                  "input.txt:2: RIGHT goes up at frame 20, but it is not down"},
        BadScript{"UpAndDownInOneFrame", "10 down LEFT\n20 up LEFT\n20 down LEFT\n",
                  "input.txt:3: LEFT goes down and up at frame 20; a frame finds a key either "
                  "down or up"},
        // strtol's long would take these, and a run would wait for them for ever.
        BadScript{"PastTheLastFrame", "10 down LEFT\n100001 up LEFT\n",
                  "input.txt:2: frame \"100001\" is past the last a run can reach: frames go up "
                  "to 100000, 27 minutes of scene's time under the tests' clock"},
        BadScript{"PastWhatALongHolds", "99999999999999999999 down LEFT\n",
                  "input.txt:1: frame \"99999999999999999999\" is past the last a run can reach: "
                  "frames go up to 100000, 27 minutes of scene's time under the tests' clock"},
        BadScript{"ALongLineQuotedInPart",
                  "10 down LEFT\n20 up LEFT\n30 up LEFT and then some of the file that was "
                  "never a key script, for many more bytes than that\n",
                  "input.txt:3: expected \"FRAME down KEY\", \"FRAME up KEY\" or \"FRAME move DX "
                  "DY\", read \"30 up "
                  "LEFT and then some of the file that was never a key sc...\" (95 bytes)"}),
    [](const auto &info) { return std::string(info.param.name); });

// Keys pressed and the pointer moved and clicked through XTest in real time,
// as a person does, are recorded by the frame before which key[], mouse_x,
// mouse_y and mouse_b first showed them; played back under the fixed clock
// while recording again, the second recording is the first, frame for frame.
// The skeleton has no mouse: the probe installs one.
TEST_F(SceneTest, RecordedKeysAndPointerPlayBackAtTheirFrames)
{
    const std::string live = server.dir().file("live.txt"),
                      replayed = server.dir().file("replayed.txt");
    // Given to both runs: the recording would have no pointer events without a mouse, and the
    // playback of a script with moves would be refused.
    const std::string mouse = "SCENE_PROBE_INSTALL_MOUSE=1";
    {
        // The block ends this scene's lifetime before the second one starts on the same server.
        auto scene = start({{}, {"SCENE_PROBE_RECORD_KEYS=" + live, mouse}});
        // Each step causes exactly one recorded event, which lets the loop below compare the
        // number of steps with the number of events. Left, space and the button overlap, so
        // releases are also seen while something else is still held.
        const std::vector<std::function<void()>> steps = {
            [&] { server.key(XK_Left, true); },    [&] { server.key(XK_space, true); },
            [&] { server.move_pointer(40, -10); }, [&] { server.button(1, true); },
            [&] { server.key(XK_Left, false); },   [&] { server.button(1, false); },
            [&] { server.key(XK_space, false); },
        };
        // Each step waits until the scene has recorded the one before: a frame
        // that a busy machine draws slowly would otherwise see two at once.
        const auto recorded_so_far = [&]() -> size_t {
            try {
                // The file is read anew on each poll, and the count is of parsed events, not of
                // lines.
                return read_key_script(live).size();
            } catch (const std::runtime_error &) {
                return 0; // not written yet
            }
        };
        size_t seen = 0;
        for (const auto &step : steps) {
            step();
            ++seen;
            // After the third step, for example, this waits for at least three events. It is fatal
            // because a step that was never seen would leave every later count one short.
            ASSERT_TRUE(wait_until(settle_limit, [&] { return recorded_so_far() >= seen; }))
                << "expected the scene to see step " << seen << " of " << steps.size() << " within "
                << settle_limit.count() << " ms; " << live << " has:\n"
                << read_file(live);
        }
        end_with_esc(server, *scene);
    }
    const KeyScript recorded = read_key_script(live);
    std::vector<std::string> order;
    // The frames are left out of this comparison: the steps were made in real time, so their frame
    // numbers differ from run to run, while their order does not.
    for (const KeyEvent &event : recorded)
        order.push_back(event.is_move()
                            ? "move " + std::to_string(event.dx) + " " + std::to_string(event.dy)
                            : event.key + (event.down ? " down" : " up"));
    // Fatal, as front() and back() below need a recording that is not empty, and the playback
    // needs a complete one.
    ASSERT_EQ(order,
              (std::vector<std::string>{"LEFT down", "SPACE down", "move 40 -10", "MOUSE_LEFT down",
                                        "LEFT up", "MOUSE_LEFT up", "SPACE up"}))
        << "expected the keys pressed and the pointer's move and click, in their order and "
           "without Esc, in "
        << live << ":\n"
        << read_file(live);
    EXPECT_LT(recorded.front().frame, recorded.back().frame)
        << "expected the keys at frames apart:\n"
        << read_file(live);

    FrameHold hold(server.dir(), {}, recorded);
    // The lambda is called on the spot to add to the hold's own environment, so that this one run
    // both plays the script and records what scene saw of it.
    auto scene = start({{}, [&] {
                            auto env = hold.env();
                            env.push_back("SCENE_PROBE_RECORD_KEYS=" + replayed);
                            env.push_back(mouse);
                            return env;
                        }()});
    grab_held_frames(server, *scene, hold);
    end_with_esc(server, *scene);
    // The text includes the frame of each event, so a key seen even one frame early or late makes
    // the two differ.
    EXPECT_EQ(to_text(read_key_script(replayed)), to_text(recorded))
        << "expected the keys played back at the frames they were recorded at";
}

// A script that moves the pointer, played into a scene that never installed
// the mouse, which would never see it: the wait says so at once.
TEST_F(SceneTest, APointerForASceneWithNoMouseIsNamed)
{
    // The reference of scene's start-up calls tells whether it installs a mouse itself. If it
    // does, nothing would be refused, and the test is skipped rather than failed.
    const std::string calls = read_file(reference_file(startup_reference));
    if (calls.find("install_mouse(") != std::string::npos)
        GTEST_SKIP() << "this scene installs the mouse (" << reference_file(startup_reference)
                     << "), so it cannot show what a scene with none is told";
    // The script is valid, so the parser accepts it. This and the start stand outside the try
    // block, so that an error from either is not taken for the refusal expected below.
    FrameHold hold(server.dir(), {}, parse_key_script("5 move 10 0\n", "input.txt"));
    // Unlike the round trip, this run does not ask the probe to install a mouse.
    auto scene = start({{}, hold.env()});
    try {
        grab_held_frames(server, *scene, hold);
        ADD_FAILURE() << "expected the move refused, as scene has no mouse";
    } catch (const std::runtime_error &e) {
        // Frame 5 in the message is the frame of the script's only move.
        EXPECT_EQ(std::string(e.what()),
                  "the script moves the pointer or its buttons at frame 5, but scene has no "
                  "mouse: it did not call install_mouse(), or that failed");
    }
}
