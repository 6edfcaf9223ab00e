// Where scene.exe finds its own files, data/NAME beside it, in a folder of
// any name: seen through the Windows build of the reader that loads pictures
// as scene does (tools/data_reader.cpp), under Wine.

#include "bmp.h"
#include "scene_test.h"

#include <filesystem>
#include <fstream>

using namespace headless;

class WineDataFiles : public ::testing::TestWithParam<const char *>
{
};

TEST_P(WineDataFiles, AreFoundBesideTheExeAndNamedWhenTheyCannotBe)
{
    namespace fs = std::filesystem;
    TempDir dir;
    Wine wine(dir);
    const std::string folder = dir.file(GetParam());
    fs::create_directories(folder + "/data");
    fs::copy_file(SCENE_WINDOWS_DATA_READER, folder + "/scene-data-reader.exe");
    std::ofstream(folder + "/data/beside.bmp", std::ios::binary) << bmp(2, 1);
    // Wine's drive Z: is the root.
    std::string windows_folder = "Z:" + folder;
    std::replace(windows_folder.begin(), windows_folder.end(), '/', '\\');

    Process reader(
        {wine.command(folder + "/scene-data-reader.exe", {"beside.bmp", "maps/nowhere.bmp"}),
         environment(wine.env()), dir.file("out"), dir.file("err")});
    auto status = reader.wait_for(Ms(30000));
    ASSERT_TRUE(status) << "the reader was still running after 30 s";
    EXPECT_TRUE(exited_with(*status, 1)) << "the reader, for the file that is not there";
    EXPECT_EQ(read_file(dir.file("out")), "beside.bmp 2x1\r\n")
        << "expected data/beside.bmp loaded from beside the exe";
    EXPECT_EQ(read_file(dir.file("err")),
              "scene: cannot load " + windows_folder +
                  "\\data\\maps\\nowhere.bmp: No such file or directory\r\n")
        << "expected the path in Windows' form throughout";
}

INSTANTIATE_TEST_SUITE_P(, WineDataFiles, ::testing::Values("plain", "Zoë 東京"),
                         [](const auto &info) {
                             return std::string(info.index == 0 ? "AsciiFolder"
                                                                : "FolderOfAnyName");
                         });
