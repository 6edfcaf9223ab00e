// What the tools do with inputs no run could use: each is refused in one
// short line that names it and why, before any server is started, and none
// hangs the tool or fills its memory (scene-shot, as scripts/run starts it).

#include "scene_test.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

using namespace headless;

namespace
{

struct BadInput {
    const char *name;
    // scene-shot's options after OUT.png; FILE stands for a file the case
    // makes in the test's directory.
    std::vector<std::string> options;
    // FILE: "fifo", "huge" (sparse, past any script's size), or its text.
    std::string file;
    std::string says; // after "scene-shot: ", with FILE for its path
};

void PrintTo(const BadInput &c, std::ostream *out)
{
    *out << c.name;
}

const std::string bound =
    " is past the last a run can reach: frames go up to 100000, 27 minutes of scene's time "
    "under the tests' clock";

} // namespace

class ToolInput : public ::testing::TestWithParam<BadInput>
{
};

TEST_P(ToolInput, IsRefusedInOneShortLineWithoutAServer)
{
    const BadInput &c = GetParam();
    TempDir dir;
    const std::string file = dir.file("input.txt");
    if (c.file == "fifo") {
        ASSERT_EQ(mkfifo(file.c_str(), 0600), 0) << "mkfifo " << file;
    } else {
        std::ofstream(file) << (c.file == "huge" ? "" : c.file);
        if (c.file == "huge")
            std::filesystem::resize_file(file, 1L << 30);
    }
    auto with_file = [&](std::string text) {
        for (size_t at; (at = text.find("FILE")) != std::string::npos;)
            text.replace(at, 4, file);
        return text;
    };
    // /dev/zero read to its end would take all memory there is: a gigabyte
    // is more than the tool needs.
    std::vector<std::string> argv{"sh", "-c",       "ulimit -v 1048576 && exec \"$@\"",
                                  "sh", SCENE_SHOT, dir.file("shot.png")};
    for (const std::string &option : c.options)
        argv.push_back(with_file(option));
    Process shot({argv, environment(), dir.file("out"), dir.file("err")});
    auto status = shot.wait_for(Ms(20000));
    ASSERT_TRUE(status) << "expected scene-shot to refuse it at once; after 20 s it still ran";
    const std::string err = read_file(dir.file("err"));
    EXPECT_TRUE(exited_with(*status, 1)) << "scene-shot, with stderr: " << err.substr(0, 400);
    EXPECT_EQ(err, "scene-shot: " + with_file(c.says) + "\n");
    EXPECT_EQ(read_file(dir.file("out")), "") << "expected nothing on stdout";
}

INSTANTIATE_TEST_SUITE_P(
    , ToolInput,
    ::testing::Values(
        BadInput{
            "AFramePastTheLast", {"--frame", "1000000000"}, "", "--frame \"1000000000\"" + bound},
        BadInput{"AFrameOfTwentyDigits",
                 {"--frame", "99999999999999999999"},
                 "",
                 "--frame \"99999999999999999999\"" + bound},
        BadInput{"AKeyPastTheLastFrame",
                 {"--keys", "FILE"},
                 "10 down LEFT\n1000000000 up LEFT\n",
                 "FILE:2: frame \"1000000000\"" + bound},
        BadInput{"AKeyScriptThatIsAFifo",
                 {"--keys", "FILE"},
                 "fifo",
                 "cannot read the key script FILE: it is a FIFO, not a file"},
        BadInput{"AKeyScriptThatIsDevZero",
                 {"--keys", "/dev/zero"},
                 "",
                 "cannot read the key script /dev/zero: it is a character device, not a file"},
        BadInput{"AKeyScriptOfAGigabyte",
                 {"--keys", "FILE"},
                 "huge",
                 "cannot read the key script FILE: it is 1073741824 bytes, and no such file is "
                 "more than 8388608 bytes"},
        BadInput{"ChosenFramesThatAreAFifo",
                 {"--chosen", "FILE"},
                 "fifo",
                 "cannot read the chosen frames in FILE: it is a FIFO, not a file"},
        BadInput{"ChosenFramesPastTheLast",
                 {"--chosen", "FILE"},
                 "1 30 200000\n",
                 "FILE: frame \"200000\"" + bound},
        // The replay's last frame is its last key's: a line that is none is
        // the script's own error.
        BadInput{"AReplayWithAGarbageLastLine",
                 {"--frame", "last-key", "--keys", "FILE"},
                 "10 down LEFT\n20 up LEFT\ngarbage\n",
                 "FILE:3: expected \"FRAME down KEY\", \"FRAME up KEY\" or \"FRAME move DX DY\", "
                 "read \"garbage\""},
        BadInput{"AReplayWhoseBadLineIsAMegabyte",
                 {"--frame", "last-key", "--keys", "FILE"},
                 "10 down LEFT\n20 up LEFT\n" + std::string(1 << 20, 'x') + "\n",
                 "FILE:3: expected \"FRAME down KEY\", \"FRAME up KEY\" or \"FRAME move DX DY\", "
                 "read \"" +
                     std::string(60, 'x') + "...\" (1048576 bytes)"}),
    [](const auto &info) { return std::string(info.param.name); });
