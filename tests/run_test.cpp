// What the run command does with no display: scene-shot runs scene on a
// headless server of its own under the fixed clock, with the keys of
// tests/reference/input.txt, and saves the picture of a chosen frame, and says
// how scene ended as it happens.

#include "fixture/frames.h"
#include "fixture/reference.h"
#include "scene_test.h"

#include <csignal>
#include <cstring>
#include <filesystem>

using namespace headless;

namespace
{

// Where frame code crashes, if it does: before the frame of the screenshot,
// or after it.
enum class Crash { none, before, after };

struct ShotCase {
    const char *name;
    Crash crash;
    int status;
    bool screenshot;
    // How long scene-shot lets it run after the screenshot: a scene that is
    // to end by itself in that time is given long enough at any pace.
    const char *seconds = "0.3";
};

void PrintTo(const ShotCase &c, std::ostream *out)
{
    *out << c.name;
}

// The frame of the screenshot: a chosen one, whose reference says what it
// shows; the second, if there is one, so that a crash can come before it.
long shot_frame()
{
    const std::vector<long> chosen = chosen_frames();
    return chosen.size() > 1 ? chosen[1] : chosen.front();
}

const std::string segv_line = "its stderr: scene: ended by SIGSEGV (segmentation fault)\n";

} // namespace

class RunWithoutDisplay : public ::testing::TestWithParam<ShotCase>
{
};

TEST_P(RunWithoutDisplay, SavesTheChosenFrameAndSaysHowSceneEnded)
{
    const ShotCase &c = GetParam();
    const long frame = shot_frame();
    std::vector<std::string> env;
    std::string expected_err;
    if (c.crash == Crash::before) {
        if (frame < 2)
            GTEST_SKIP() << "the one chosen frame is frame 1: no frame comes before it";
        const long at = frame / 2;
        env = {"SCENE_PROBE_FAULT=SEGV", "SCENE_PROBE_FAULT_AT_SWAP=" + std::to_string(at)};
        expected_err = "scene-shot: scene ended by SIGSEGV in frame " + std::to_string(at) +
                       ", before the screenshot of frame " + std::to_string(frame) + "; " +
                       segv_line;
    } else if (c.crash == Crash::after) {
        const long at = frame + 70;
        env = {"SCENE_PROBE_FAULT=SEGV", "SCENE_PROBE_FAULT_AT_SWAP=" + std::to_string(at)};
        expected_err = "scene-shot: scene ended by SIGSEGV in frame " + std::to_string(at) +
                       ", after the screenshot; " + segv_line;
    }
    TempDir dir;
    const std::string picture = dir.file("screenshot.png");
    // As the run command runs it: with the tests' keys.
    Process shot({{SCENE_SHOT, picture, "--frame", std::to_string(frame), "--seconds", c.seconds,
                   "--keys", reference_file(keys_reference)},
                  environment(env),
                  dir.file("out"),
                  dir.file("err")});
    constexpr Ms limit(90000);
    auto status = shot.wait_for(limit);
    ASSERT_TRUE(status) << "expected scene-shot to end within " << limit.count() << " ms";
    const std::string out = read_file(dir.file("out")), err = read_file(dir.file("err"));
    EXPECT_EQ(describe_status(*status), "exited with status " + std::to_string(c.status))
        << "scene-shot's stderr: " << err;
    EXPECT_EQ(err, expected_err);
    ASSERT_EQ(std::filesystem::exists(picture), c.screenshot)
        << "expected " << (c.screenshot ? "a" : "no") << " screenshot; its output:\n"
        << out;
    if (!c.screenshot)
        return;
    const std::string mode = to_string(scene_mode());
    EXPECT_NE(out.find("screenshot: " + picture + " (" + mode + ", frame " + std::to_string(frame) +
                       ", taken in the " + mode + " mode on headless display :"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" frames per second ("), std::string::npos) << out;
    const Image reference = read_png(frame_reference(frame));
    const Image seen = read_png(picture);
    const PictureDiff diff = compare_pictures(reference, seen, colour_tolerance);
    EXPECT_EQ(diff.differing, 0) << "the screenshot is not frame " << frame << " as "
                                 << frame_reference(frame)
                                 << " shows it: " << describe(diff, reference, seen);
}

INSTANTIATE_TEST_SUITE_P(
    , RunWithoutDisplay,
    ::testing::Values(ShotCase{"EscEndsIt", Crash::none, 0, true},
                      ShotCase{"CrashBeforeTheScreenshot", Crash::before, 1, false},
                      ShotCase{"CrashAfterTheScreenshot", Crash::after, 1, true, "30"}),
    [](const auto &info) { return std::string(info.param.name); });

// The run command reads $DISPLAY to choose where scene runs; no part of it is
// ever run, whatever it holds.
class RunCommandDisplay : public ::testing::TestWithParam<std::tuple<const char *, std::string>>
{
};

TEST_P(RunCommandDisplay, IsNeverRunAsACommand)
{
    const std::string &display = std::get<1>(GetParam());
    TempDir dir;
    Process look({{"bash", "-c", "cd \"$1\" && source \"$2\" && display_usable", "run", dir.path(),
                   SCENE_SCRIPTS_LIB},
                  environment({"DISPLAY=" + display}),
                  dir.file("out"),
                  dir.file("err")});
    auto status = look.wait_for(Ms(10000));
    ASSERT_TRUE(status) << "expected the look at DISPLAY=" << display << " to end within 10 s";
    EXPECT_NE(describe_status(*status), "exited with status 0")
        << "expected DISPLAY=" << display << " to be found unusable";
    EXPECT_FALSE(std::filesystem::exists(dir.file("pwned")))
        << "the look at DISPLAY=" << display << " ran a part of it";
}

INSTANTIATE_TEST_SUITE_P(, RunCommandDisplay,
                         ::testing::Values(std::make_tuple("Semicolons", "x;touch pwned;:0"),
                                           std::make_tuple("CommandSubstitution",
                                                           "$(touch pwned):0"),
                                           std::make_tuple("Backquotes", "`touch pwned`:0"),
                                           std::make_tuple("Quotes", "x';touch pwned;':0")),
                         [](const auto &info) { return std::string(std::get<0>(info.param)); });

// The run command's and update-references' tools, stopped by INT or TERM while
// scene runs on their server, leave none of their temporary directories.
class InterruptedTool : public ::testing::TestWithParam<std::tuple<std::vector<std::string>, int>>
{
};

TEST_P(InterruptedTool, LeavesNoTemporaryDirectory)
{
    const auto &[argv, sig] = GetParam();
    TempDir dir;
    const std::string tmp = dir.file("tmp");
    std::filesystem::create_directory(tmp);
    auto left = [&] {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(tmp))
            names.push_back(entry.path().filename().string());
        return names;
    };
    Process tool({argv, environment({"TMPDIR=" + tmp}), dir.file("out"), dir.file("err")});
    // Stopped once scene presents on the tool's server.
    const bool presenting = wait_until(Ms(60000), [&] {
        for (const auto &entry : std::filesystem::directory_iterator(tmp))
            if (frames_counted(entry.path() / "scene.frames") > 0)
                return true;
        return !tool.running();
    });
    ASSERT_TRUE(presenting && tool.running())
        << argv[0]
        << " ended or presented no frame within 60 s; its stderr: " << read_file(dir.file("err"));
    tool.signal(sig);
    ASSERT_TRUE(tool.wait_for(Ms(20000)))
        << argv[0] << " still running 20 s after " << strsignal(sig);
    EXPECT_TRUE(wait_until(
        Ms(20000), [&] { return left().empty(); }, Ms(100)))
        << argv[0] << " stopped by " << strsignal(sig) << " left " << left().size()
        << " entries in its TMPDIR, the first " << left().front();
}

INSTANTIATE_TEST_SUITE_P(
    , InterruptedTool,
    ::testing::Combine(::testing::Values(std::vector<std::string>{SCENE_SHOT, "/dev/null",
                                                                  "--seconds", "300"},
                                         std::vector<std::string>{SCENE_REFERENCES}),
                       ::testing::Values(SIGINT, SIGTERM)),
    [](const auto &info) {
        const std::string tool = std::get<0>(info.param).size() > 1 ? "Shot" : "References";
        return tool + (std::get<1>(info.param) == SIGINT ? "_SIGINT" : "_SIGTERM");
    });

// The run command takes a local display's socket only if it is the user's own
// (or the system's): another user's may be any program.
TEST(RunCommandSocket, IsTakenOnlyIfTheUsersOwn)
{
    SilentSocket socket;
    TempDir dir;
    auto usable = [&] {
        Process look({{"bash", "-c", "source \"$1\" && display_usable", "run", SCENE_SCRIPTS_LIB},
                      environment({"DISPLAY=" + socket.display}),
                      dir.file("out"),
                      dir.file("err")});
        auto status = look.wait_for(Ms(10000));
        return status && exited_with(*status, 0);
    };
    EXPECT_TRUE(usable()) << "expected the user's own socket " << socket.path << " taken";
    if (geteuid() != 0)
        GTEST_SKIP() << "giving the socket to another user needs root";
    ASSERT_EQ(chown(socket.path.c_str(), 65534, 65534), 0) << std::strerror(errno);
    EXPECT_FALSE(usable()) << "expected another user's socket " << socket.path << " refused";
    EXPECT_EQ(read_file(dir.file("err")), "scripts/run: the socket of display " + socket.display +
                                              ", " + socket.path +
                                              ", belongs to another user (nobody); not using it\n");
}
