// Key scripts: how one is read, and the round trip of a live session's keys,
// recorded by frame as scene saw them and played back into it, frame for
// frame.

#include "fixture/hold.h"
#include "scene_test.h"

#include <X11/keysym.h>

using namespace headless;

namespace
{

struct BadScript {
    const char *name;
    const char *text;
    const char *says; // what the error says after "input.txt:LINE: "
};

void PrintTo(const BadScript &c, std::ostream *out)
{
    *out << c.name;
}

} // namespace

TEST(KeyScript, ReadsFramesKeysAndCommentsInOrder)
{
    const KeyScript script = parse_key_script("// Left, then both.\n\n10 down LEFT\n"
                                              "  12   down  SPACE  \n40 up LEFT\n40 up SPACE\n",
                                              "input.txt");
    EXPECT_EQ(to_text(script), "10 down LEFT\n12 down SPACE\n40 up LEFT\n40 up SPACE\n");
    ASSERT_EQ(script.size(), 4u);
    EXPECT_EQ(script[0].keysym, static_cast<unsigned long>(XK_Left));
    EXPECT_EQ(script[1].keysym, static_cast<unsigned long>(XK_space));
    EXPECT_EQ(key_frames(script), (std::vector<long>{10, 12, 40}));
    EXPECT_TRUE(parse_key_script("// no keys\n", "input.txt").empty());
}

class KeyScriptError : public ::testing::TestWithParam<BadScript>
{
};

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
                  "input.txt:1: expected \"FRAME down KEY\" or \"FRAME up KEY\", read \"10 down\""},
        BadScript{"NeitherDownNorUp", "// a\n10 press LEFT\n",
                  "input.txt:2: expected \"FRAME down KEY\" or \"FRAME up KEY\", read \"10 press "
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
                  "(LEFT, SPACE, A, F1, LCONTROL, ENTER)"},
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
                  "input.txt:3: expected \"FRAME down KEY\" or \"FRAME up KEY\", read \"30 up "
                  "LEFT and then some of the file that was never a key sc...\" (95 bytes)"}),
    [](const auto &info) { return std::string(info.param.name); });

// Keys pressed through XTest in real time, as a person presses them, are
// recorded by the frame before which key[] first showed them; played back
// under the fixed clock while recording again, the second recording is the
// first, frame for frame.
TEST_F(SceneTest, RecordedKeysPlayBackAtTheirFrames)
{
    const std::string live = server.dir().file("live.txt"),
                      replayed = server.dir().file("replayed.txt");
    {
        auto scene = start({{}, {"SCENE_PROBE_RECORD_KEYS=" + live}});
        // Longer than Allegro's input thread takes, a few frames each.
        constexpr Ms held(150);
        server.key(XK_Left, true);
        std::this_thread::sleep_for(held);
        server.key(XK_space, true);
        std::this_thread::sleep_for(held);
        server.key(XK_Left, false);
        std::this_thread::sleep_for(held);
        server.key(XK_space, false);
        std::this_thread::sleep_for(held);
        end_with_esc(server, *scene);
    }
    const KeyScript recorded = read_key_script(live);
    std::vector<std::string> order;
    for (const KeyEvent &event : recorded)
        order.push_back(event.key + (event.down ? " down" : " up"));
    ASSERT_EQ(order, (std::vector<std::string>{"LEFT down", "SPACE down", "LEFT up", "SPACE up"}))
        << "expected the keys pressed, in their order and without Esc, in " << live << ":\n"
        << read_file(live);
    EXPECT_LT(recorded.front().frame, recorded.back().frame)
        << "expected the keys at frames apart:\n"
        << read_file(live);

    FrameHold hold(server.dir(), {}, recorded);
    auto scene = start({{}, [&] {
                            auto env = hold.env();
                            env.push_back("SCENE_PROBE_RECORD_KEYS=" + replayed);
                            return env;
                        }()});
    grab_held_frames(server, *scene, hold);
    end_with_esc(server, *scene);
    EXPECT_EQ(to_text(read_key_script(replayed)), to_text(recorded))
        << "expected the keys played back at the frames they were recorded at";
}
