// Where scene finds its own files, data/NAME, and what it says when one
// cannot be loaded, seen through a reader that loads them as scene does
// (tools/data_reader.cpp). The reader is copied into a folder of the test's own,
// which has data/ beside it or not, and started from another directory; the
// source tree that it falls back on is a folder of the test's too.

#include "bmp.h"
#include "scene_test.h"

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
                 Content::picture, nullptr, "No such file or directory", "bin Zoë 東京", "C"}),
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
