// Where scene finds its own files, data/NAME, and what it says when one
// cannot be loaded, seen through a reader that loads them as scene does
// (tools/data_reader.cpp). The reader is copied into a folder of the test's own,
// which has data/ beside it or not, and started from another directory; the
// source tree that it falls back on is a folder of the test's too. And the
// build's copy of data/ beside scene (cmake/mirror_data.cmake).

#include "bmp.h"
#include "scene_test.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace headless;

namespace
{

enum class Place { none, beside, source, both, working_dir };
enum class Content { picture, not_a_picture, directory };

struct DataCase {
    const char *name;
    const char *file; // the name asked for
    Place place;
    Content content;
    // What the reader prints, or, when it cannot load, the reason in its line.
    const char *loaded, *reason;
    // The reader's folder, and the locale it runs in, if not the test's.
    const char *folder = "bin";
    const char *locale = nullptr;
    // The file's bytes, where they are not those of `content`.
    std::string (*bytes)() = nullptr;
};

void PrintTo(const DataCase &c, std::ostream *out)
{
    *out << c.name;
}

void put_file(const std::string &path, Content content, const std::string &picture)
{
    namespace fs = std::filesystem;
    fs::create_directories(fs::path(path).parent_path());
    if (content == Content::directory) {
        fs::create_directory(path);
        return;
    }
    std::ofstream(path, std::ios::binary)
        << (content == Content::picture ? picture : "not a picture, whatever its name says");
}

} // namespace

class DataFiles : public ::testing::TestWithParam<DataCase>
{
};

TEST_P(DataFiles, AreFoundBesideTheExecutableOrInTheSourceTreeAndNamedWhenTheyCannotBe)
{
    namespace fs = std::filesystem;
    const DataCase &c = GetParam();
    TempDir dir;
    const std::string bin = dir.file(c.folder), reader = bin + "/scene-data-reader";
    const std::string work = dir.file("work");
    fs::create_directories(bin);
    fs::create_directories(work);
    fs::copy_file(SCENE_DATA_READER, reader);
    // The source tree the reader falls back on is one for all tests: each
    // case's file has a name of its own there.
    const std::string source = std::string(SCENE_DATA_READER_SOURCE) + "/" + c.file;
    const std::string beside = bin + "/data/" + c.file;
    fs::remove_all(source);
    // Each place its own size, to tell which was loaded.
    if (c.bytes) {
        fs::create_directories(fs::path(beside).parent_path());
        std::ofstream(beside, std::ios::binary) << c.bytes();
    }
    if (c.place == Place::beside || c.place == Place::both)
        put_file(beside, c.content, bmp(2, 1));
    if (c.place == Place::source || c.place == Place::both)
        put_file(source, c.content, bmp(1, 2));
    if (c.place == Place::working_dir)
        put_file(work + "/data/" + c.file, c.content, bmp(2, 1));

    std::vector<std::string> env;
    if (c.locale)
        env.push_back(std::string("LC_ALL=") + c.locale);
    Process::Options run{{reader, c.file}, environment(env), dir.file("out"), dir.file("err")};
    run.dir = work;
    Process process(run);
    auto status = process.wait_for(Ms(10000));
    fs::remove_all(source);
    ASSERT_TRUE(status) << "the reader was still running after 10 s";
    const std::string out = read_file(dir.file("out")), err = read_file(dir.file("err"));
    if (c.loaded) {
        EXPECT_EQ(*status, 0) << "expected " << c.file << " loaded; the reader "
                              << describe_status(*status) << " with stderr: " << err;
        EXPECT_EQ(out, std::string(c.file) + " " + c.loaded + "\n");
        EXPECT_EQ(err, "");
    } else {
        EXPECT_TRUE(exited_with(*status, 1)) << "the reader";
        EXPECT_EQ(err, "scene: cannot load " + beside + ": " + c.reason + "\n")
            << "expected one line naming the file where it belongs, beside the executable";
        EXPECT_EQ(out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    , DataFiles,
    ::testing::Values(
        DataCase{"BesideTheExecutable", "beside.bmp", Place::beside, Content::picture, "2x1",
                 nullptr},
        DataCase{"InTheSourceTreeOnly", "source.bmp", Place::source, Content::picture, "1x2",
                 nullptr},
        DataCase{"BesideTheExecutableFirst", "both.bmp", Place::both, Content::picture, "2x1",
                 nullptr},
        DataCase{"NowhereButTheWorkingDirectory", "working.bmp", Place::working_dir,
                 Content::picture, nullptr, "No such file or directory"},
        DataCase{"Nowhere", "nowhere.bmp", Place::none, Content::picture, nullptr,
                 "No such file or directory"},
        DataCase{"ADirectory", "directory.bmp", Place::beside, Content::directory, nullptr,
                 "not a file"},
        DataCase{"NotAPicture", "garbage.bmp", Place::beside, Content::not_a_picture, nullptr,
                 "not a BMP, LBM, PCX or TGA picture that Allegro can read"},
        DataCase{"AKindAllegroDoesNotRead", "picture.png", Place::beside, Content::picture, nullptr,
                 "not a BMP, LBM, PCX or TGA picture that Allegro can read"},
        // Allegro takes file names as UTF-8 under a UTF-8 locale, and byte by
        // byte under another.
        DataCase{"BesideTheExecutableInAFolderOfAnyNameInUTF8", "beside.bmp", Place::beside,
                 Content::picture, "2x1", nullptr, "bin Zoë 東京", "C.UTF-8"},
        DataCase{"BesideTheExecutableInAFolderOfAnyNameInTheCLocale", "beside.bmp", Place::beside,
                 Content::picture, "2x1", nullptr, "bin Zoë 東京", "C"},
        DataCase{"NowhereNamedInTheFolderOfAnyNameInTheCLocale", "nowhere.bmp", Place::none,
                 Content::picture, nullptr, "No such file or directory", "bin Zoë 東京", "C"},
        // Each kind whole, then cut short: Allegro loads the rest as white.
        DataCase{"AnEmptyFile", "empty.bmp", Place::none, Content::picture, nullptr,
                 "the file is empty", "bin", nullptr, [] { return std::string(); }},
        DataCase{"ABmpCutInHalf", "half.bmp", Place::none, Content::picture, nullptr,
                 "the file ends at byte 123, its header says 246", "bin", nullptr,
                 [] { return bmp(8, 8).substr(0, 123); }},
        DataCase{"ABmpCutInItsHeader", "header.bmp", Place::none, Content::picture, nullptr,
                 "the file ends at byte 30, its header says 54", "bin", nullptr,
                 [] { return bmp(4, 4).substr(0, 30); }},
        DataCase{"ATga", "whole.tga", Place::none, Content::picture, "4x4", nullptr, "bin", nullptr,
                 [] { return tga(4, 4, false); }},
        DataCase{"ATgaCutShort", "cut.tga", Place::none, Content::picture, nullptr,
                 "the file ends at byte 30, its header says 66", "bin", nullptr,
                 [] { return tga(4, 4, false).substr(0, 30); }},
        DataCase{"ARunLengthTga", "runs.tga", Place::none, Content::picture, "200x1", nullptr,
                 "bin", nullptr, [] { return tga(200, 1, true); }},
        DataCase{"ARunLengthTgaCutShort", "runs-cut.tga", Place::none, Content::picture, nullptr,
                 "the file ends at byte 22, after 128 of the 200 pixels its header says", "bin",
                 nullptr, [] { return tga(200, 1, true).substr(0, 22); }},
        DataCase{"APcx", "whole.pcx", Place::none, Content::picture, "4x2", nullptr, "bin", nullptr,
                 [] { return pcx(4, 2); }},
        DataCase{"APcxCutShort", "cut.pcx", Place::none, Content::picture, nullptr,
                 "the file ends at byte 134, after 1 of the 2 rows its header says", "bin", nullptr,
                 [] { return pcx(4, 2).substr(0, 134); }}),
    [](const auto &info) { return std::string(info.param.name); });

namespace
{

// A tree as "KIND NAME", a line each: `f NAME=TEXT` a file, `d NAME` a
// directory, `l NAME=TARGET` a symbolic link, `p NAME` a FIFO.
void make_tree(const std::string &root, const std::vector<std::string> &entries)
{
    namespace fs = std::filesystem;
    fs::create_directories(root);
    for (const std::string &entry : entries) {
        const char kind = entry[0];
        const std::string rest = entry.substr(2);
        const size_t eq = rest.find('=');
        const std::string path = root + "/" + rest.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : rest.substr(eq + 1);
        if (kind == 'd')
            fs::create_directories(path);
        else if (kind == 'f')
            std::ofstream(path, std::ios::binary) << value;
        else if (kind == 'l')
            fs::create_symlink(value, path);
        else if (kind == 'p' && mkfifo(path.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo " + path + ": " + std::strerror(errno));
    }
}

// The tree under `root` in the same lines, sorted, links shown as links.
std::string list_tree(const std::string &root)
{
    namespace fs = std::filesystem;
    std::vector<std::string> lines;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        if (entry.is_symlink())
            lines.push_back("l " + name + "=" + fs::read_symlink(entry.path()).string());
        else if (entry.is_directory())
            lines.push_back("d " + name);
        else if (entry.is_regular_file())
            lines.push_back("f " + name + "=" + read_file(entry.path()));
        else
            lines.push_back("? " + name);
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

struct CopyCase {
    const char *name;
    std::vector<std::string> data, copy_before;
    // The copy after the build's step; or, where it must refuse, what its
    // error names.
    const char *copy_after;
    const char *refused = nullptr;
};

void PrintTo(const CopyCase &c, std::ostream *out)
{
    *out << c.name;
}

} // namespace

class DataCopy : public ::testing::TestWithParam<CopyCase>
{
};

// The build's step that puts data/ beside scene, run on a data/ of the
// test's own and a copy left by an earlier build.
TEST_P(DataCopy, MirrorsDataAsItIsNowAndCarriesOnlyFilesAndDirectories)
{
    const CopyCase &c = GetParam();
    TempDir dir;
    const std::string data = dir.file("data"), copy = dir.file("build/data");
    make_tree(data, c.data);
    make_tree(copy, c.copy_before);
    // A FIFO read does not end, and /dev/zero copied fills the disk at a
    // gigabyte a second: the copy may write a few megabytes, and no more.
    Process step({{"sh", "-c", "ulimit -f 4096 && exec \"$@\"", "sh", SCENE_CMAKE,
                   "-DSOURCE=" + data, "-DDESTINATION=" + copy, "-P", SCENE_MIRROR_DATA},
                  environment(),
                  dir.file("out"),
                  dir.file("err")});
    auto status = step.wait_for(Ms(20000));
    ASSERT_TRUE(status) << "expected the copy to end; after 20 s it still ran, with "
                        << list_tree(copy).size() << " bytes listed in the copy";
    const std::string err = read_file(dir.file("err"));
    if (c.refused) {
        EXPECT_NE(*status, 0) << "expected the copy refused; it " << describe_status(*status);
        EXPECT_NE(err.find(std::string(c.refused)), std::string::npos)
            << "expected the error to name " << c.refused << "; it said:\n"
            << err;
        return;
    }
    EXPECT_EQ(*status, 0) << "expected the copy made; it " << describe_status(*status)
                          << " with stderr:\n"
                          << err;
    EXPECT_EQ(list_tree(copy), c.copy_after);
}

INSTANTIATE_TEST_SUITE_P(
    , DataCopy,
    ::testing::Values(CopyCase{"AFileRemovedFromDataGoesFromTheCopy",
                               {"f kept.bmp=k"},
                               {"f kept.bmp=k", "f gone.bmp=g", "d old", "f old/x.tga=x"},
                               "f kept.bmp=k\n"},
                      CopyCase{"ADirectoryWhereAFileWas",
                               {"d textures", "f textures/wall.bmp=w"},
                               {"f textures=an old file"},
                               "d textures\nf textures/wall.bmp=w\n"},
                      CopyCase{"AFileWhereADirectoryWas",
                               {"f textures=now a file"},
                               {"d textures", "f textures/wall.bmp=w"},
                               "f textures=now a file\n"},
                      CopyCase{"ALinkCarriedAsWhatItLeadsTo",
                               {"f real.bmp=r", "l alias.bmp=real.bmp", "d dir", "l linked=dir"},
                               {},
                               "d dir\nd linked\nf alias.bmp=r\nf real.bmp=r\n"},
                      CopyCase{
                          "AFifoNamed", {"f a.bmp=a", "p pipe"}, {}, nullptr, "data/pipe (a FIFO)"},
                      CopyCase{"ALinkToADeviceNamed",
                               {"l zero=/dev/zero"},
                               {},
                               nullptr,
                               "data/zero (a character device)"},
                      CopyCase{"ALinkToNothingNamed",
                               {"l lost.bmp=nowhere.bmp"},
                               {},
                               nullptr,
                               "data/lost.bmp (a link that leads nowhere)"}),
    [](const auto &info) { return std::string(info.param.name); });

// Built for the Debian package, scene looks for data/NAME where the package
// puts it (/usr/share/games/scene/data) when it is not beside it, and names
// that place when it is in neither.
TEST(PackagedDataFiles, AreFoundBesideTheExecutableOrWhereThePackagePutsThem)
{
    namespace fs = std::filesystem;
    struct Case {
        const char *file;
        bool beside, installed;
        const char *loaded; // or, when it cannot be loaded, nothing
    };
    TempDir dir;
    const std::string bin = dir.file("games"), reader = bin + "/scene";
    fs::create_directories(bin);
    fs::copy_file(SCENE_PACKAGED_DATA_READER, reader);
    for (const Case &c :
         {Case{"installed.bmp", false, true, "1x2"}, Case{"both.bmp", true, true, "2x1"},
          Case{"nowhere.bmp", false, false, nullptr}}) {
        SCOPED_TRACE(c.file);
        const std::string installed = std::string(SCENE_PACKAGED_DATA_DIR) + "/" + c.file;
        fs::remove_all(installed);
        if (c.beside)
            put_file(bin + "/data/" + c.file, Content::picture, bmp(2, 1));
        if (c.installed)
            put_file(installed, Content::picture, bmp(1, 2));
        Process process({{reader, c.file}, environment(), dir.file("out"), dir.file("err")});
        auto status = process.wait_for(Ms(10000));
        fs::remove_all(installed);
        ASSERT_TRUE(status) << "the reader was still running after 10 s";
        const std::string out = read_file(dir.file("out")), err = read_file(dir.file("err"));
        if (c.loaded) {
            EXPECT_EQ(out, std::string(c.file) + " " + c.loaded + "\n") << "its stderr: " << err;
        } else {
            EXPECT_TRUE(exited_with(*status, 1)) << "the reader";
            EXPECT_EQ(err, "scene: cannot load " + installed + ": No such file or directory\n")
                << "expected the line to name where the package puts the file";
        }
    }
}
