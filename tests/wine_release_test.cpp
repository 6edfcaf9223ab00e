// The Windows release, as the tests unpack it from its zip: a folder with the
// stripped scene.exe, which the other tests under Wine run, and the text on
// how to run it.

#include "fixture/headless.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sys/wait.h>

using namespace headless;

TEST(WindowsRelease, HoldsTheStrippedSceneExeAndHowToRunIt)
{
    const std::filesystem::path folder =
        std::filesystem::path(windows_scene_binary()).parent_path();
    std::set<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        files.insert(entry.path().filename().string());
    EXPECT_EQ(files, (std::set<std::string>{"README.txt", "scene.exe"}))
        << "expected the release folder " << folder << " to hold scene.exe and README.txt alone";
    EXPECT_NE(read_file(folder / "README.txt").find("scene.exe"), std::string::npos)
        << "expected README.txt to say how to run scene.exe";

    TempDir dir;
    Process objdump({{SCENE_MINGW_OBJDUMP, "-t", windows_scene_binary()},
                     environment(),
                     dir.file("out"),
                     dir.file("err")});
    auto status = objdump.wait_for(Ms(20000));
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "objdump could not read " << windows_scene_binary() << ": "
        << read_file(dir.file("err"));
    const std::string symbols = read_file(dir.file("out"));
    EXPECT_NE(symbols.find("no symbols"), std::string::npos)
        << "expected a stripped scene.exe; objdump -t lists symbols:\n"
        << symbols.substr(0, 400);
}
