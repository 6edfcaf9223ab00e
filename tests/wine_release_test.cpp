// What lies in and beside the Windows release that scripts/windows builds:
// texts that every Notepad reads, the source of the very commit it was built
// from and its symbols, each zipped beside it; a release configured without
// the notices or the commit, whose README.txt says what it holds; and a crash
// traced to its line of source: the crash's line names the module and the
// offset into it, and the symbols file split off the stripped exe, which the
// exe names, turns that offset into the function and line with addr2line, as
// docs/windows.md shows. The tests' grown scene (wine/grown_scene.cpp)
// crashes at a line marked there, under Wine.

#include "scene_test.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <sys/wait.h>

using namespace headless;

namespace
{

// The files a zip holds, by their paths in it (its folders left out).
std::set<std::string> entries_of(const std::string &zip)
{
    std::string listing;
    run_tool({SCENE_CMAKE, "-E", "tar", "tf", zip}, &listing);
    std::set<std::string> files;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line.back() != '/')
            files.insert(line);
    return files;
}

std::string beside_zip(const std::string &name)
{
    return (std::filesystem::path(SCENE_WINDOWS_ZIP).parent_path() / name).string();
}

// The number of the line of `file` that holds `text`, from 1; 0 if none does.
int line_holding(const std::string &file, const std::string &text)
{
    std::ifstream in(file);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.find(text) != std::string::npos)
            return number;
    }
    return 0;
}

} // namespace

// Notepad before Windows 10 1903 reads a text without a byte order mark in
// the ANSI code page: UTF-8 beyond ASCII comes out garbled.
TEST(WindowsRelease, TextsAreAsciiOrUtf8WithItsMark)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(windows_scene_binary()).parent_path();
    int texts = 0;
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
        const fs::path relative = fs::relative(entry.path(), folder);
        if (!entry.is_regular_file() || relative.extension() != ".txt")
            continue;
        ++texts;
        const std::string text = read_file(entry.path());
        const bool marked = text.rfind("\xEF\xBB\xBF", 0) == 0;
        const auto beyond = std::find_if(
            text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 127; });
        EXPECT_TRUE(marked || beyond == text.end())
            << relative << " is neither ASCII nor marked as UTF-8: byte " << beyond - text.begin()
            << " is beyond ASCII, and it begins with no byte order mark";
    }
    EXPECT_GT(texts, 0) << "expected texts in " << folder;
}

// Built from a tree that is no git checkout (an unpacked source archive),
// there is no commit to archive: README.txt must say so, and nothing stands
// beside the zip in the archive's name.
TEST(WindowsRelease, HasBesideItTheSourceOfTheCommitThatBuiltIt)
{
    namespace fs = std::filesystem;
    const std::string version = SCENE_VERSION;
    const std::string readme =
        read_file(fs::path(windows_scene_binary()).parent_path() / "README.txt");
    const std::string source_zip = beside_zip("scene-" + version + "-source.zip");
    if (!fs::exists(fs::path(SCENE_SOURCE_DIR) / ".git")) {
        EXPECT_NE(readme.find("with no source archive"), std::string::npos)
            << "expected README.txt of a build outside a git checkout to say it has no source "
               "archive beside it; it reads:\n"
            << readme;
        EXPECT_FALSE(fs::exists(source_zip))
            << "expected no " << source_zip << " from a tree that is no git checkout";
        return;
    }
    std::smatch named;
    ASSERT_TRUE(
        std::regex_search(readme, named,
                          std::regex("scene-" + version + "-source\\.zip beside this zip, scene " +
                                     version + "\\s+at commit ([0-9a-f]{40})")))
        << "expected README.txt to name the source archive, the version and the commit; it "
           "reads:\n"
        << readme;
    const std::string commit = named[1];

    ASSERT_TRUE(fs::exists(source_zip)) << "expected " << source_zip << " beside the release";
    EXPECT_TRUE(fs::exists(source_zip + ".sha256")) << "expected its SHA-256 beside it";
    std::string tracked;
    ASSERT_NO_FATAL_FAILURE(run_tool(
        {"git", "-C", SCENE_SOURCE_DIR, "ls-tree", "-r", "--name-only", commit}, &tracked));
    std::set<std::string> expected;
    std::istringstream lines(tracked);
    for (std::string line; std::getline(lines, line);)
        expected.insert("scene-" + version + "/" + line);
    const std::set<std::string> archived = entries_of(source_zip);
    EXPECT_EQ(archived, expected) << "expected " << source_zip << " to hold commit " << commit
                                  << " file for file";
    for (const char *part :
         {"/CMakeLists.txt", "/scripts/windows", "/scripts/windows-allegro.lock"})
        EXPECT_TRUE(archived.count("scene-" + version + part))
            << "expected what builds the release, " << part << ", in the source archive";
    EXPECT_TRUE(std::any_of(archived.begin(), archived.end(), [](const std::string &file) {
        return file.find("/scripts/windows-patches/") != std::string::npos;
    })) << "expected the patches to Allegro in the source archive";
}

TEST(WindowsRelease, HasBesideItItsSymbols)
{
    namespace fs = std::filesystem;
    const std::string version = SCENE_VERSION;
    const std::string symbols_zip = beside_zip("scene-" + version + "-win64-symbols.zip");
    ASSERT_TRUE(fs::exists(symbols_zip)) << "expected " << symbols_zip << " beside the release";
    EXPECT_TRUE(fs::exists(symbols_zip + ".sha256")) << "expected its SHA-256 beside it";
    EXPECT_EQ(entries_of(symbols_zip),
              std::set<std::string>{"scene-" + version + "-win64/scene.exe.debug"})
        << "expected the symbols zip to put scene.exe.debug beside scene.exe when unpacked over "
           "the release";
}

// A plain cpack in a build of one's own, with neither the notices nor the
// commit given: its README.txt must not promise what is not there.
TEST(WindowsBuild, WithoutTheNoticesOrTheCommitItsReadmeSaysWhatIsThere)
{
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string build = dir.file("build");
    std::string ignored;
    ASSERT_NO_FATAL_FAILURE(
        run_tool({SCENE_CMAKE, "-S", SCENE_SOURCE_DIR, "-B", build,
                  std::string("-DCMAKE_TOOLCHAIN_FILE=") + SCENE_SOURCE_DIR +
                      "/cmake/mingw-w64-x86_64.cmake",
                  std::string("-DCMAKE_FIND_ROOT_PATH=") + SCENE_WINDOWS_ALLEGRO_PREFIX,
                  "-DSCENE_HEADLESS=OFF", "-DBUILD_TESTING=OFF", "-DSCENE_BENCH=OFF"},
                 &ignored));
    const std::string readme = read_file(build + "/release/README.txt");
    ASSERT_FALSE(readme.empty()) << "expected " << build << "/release/README.txt";
    EXPECT_FALSE(fs::exists(build + "/release/licences"))
        << "expected no folder licences in a release configured without the notices";
    EXPECT_EQ(readme.find("each with its notice in the folder licences"), std::string::npos)
        << "expected README.txt not to promise the folder licences; it reads:\n"
        << readme;
    EXPECT_NE(readme.find("no folder licences"), std::string::npos)
        << "expected README.txt to say the notices are not there; it reads:\n"
        << readme;
    EXPECT_NE(readme.find("no source archive"), std::string::npos)
        << "expected README.txt to say that no source archive was made; it reads:\n"
        << readme;
}

TEST(WineSymbols, TheCrashLineLeadsToTheLineOfSourceThatCrashed)
{
    namespace fs = std::filesystem;
    const std::string source = std::string(SCENE_SOURCE_DIR) + "/tests/wine/grown_scene.cpp";
    const int crash_line = line_holding(source, "// the crash's line");
    ASSERT_GT(crash_line, 0) << "expected the crash's line marked in " << source;

    Server server;
    TempDir dir;
    Wine wine(dir);
    for (const char *file : {"scene.exe", "scene.exe.debug"})
        fs::copy_file(std::string(SCENE_GROWN_WINDOWS_DIR) + "/" + file, dir.file(file));
    Scene::Options options;
    options.wine = &wine;
    options.windows_binary = dir.file("scene.exe");
    options.env = {"GROWN_SCENE=crashes"};
    Scene scene(server, options);
    auto status = scene.process().wait_for(Ms(60000));
    ASSERT_TRUE(status) << "expected the grown scene to crash and end; still running after 60 s";

    const std::regex crash_line_form(
        "scene: ended by EXCEPTION_ACCESS_VIOLATION at scene\\.exe\\+0x([0-9a-f]+)\r\n");
    const std::string said = scene.own_err();
    std::smatch offset;
    ASSERT_TRUE(std::regex_match(said, offset, crash_line_form))
        << "expected one line naming the exception, the module and the offset "
           "(scene: ended by EXCEPTION_ACCESS_VIOLATION at scene.exe+0x...); it said:\n"
        << said;

    std::string sections;
    ASSERT_NO_FATAL_FAILURE(
        run_tool({SCENE_MINGW_OBJDUMP, "-h", dir.file("scene.exe")}, &sections));
    EXPECT_NE(sections.find(".gnu_debuglink"), std::string::npos)
        << "expected scene.exe to name its symbols file; its sections:\n"
        << sections;
    EXPECT_EQ(sections.find(".debug_info"), std::string::npos)
        << "expected scene.exe stripped of its symbols; its sections:\n"
        << sections;

    // The offset is into the image as loaded; the symbols file knows the
    // addresses from the image base it was linked for.
    std::string headers;
    ASSERT_NO_FATAL_FAILURE(
        run_tool({SCENE_MINGW_OBJDUMP, "-p", dir.file("scene.exe.debug")}, &headers));
    std::smatch base;
    ASSERT_TRUE(std::regex_search(headers, base, std::regex("ImageBase\\s+([0-9a-fA-F]+)")))
        << "expected an ImageBase in the headers of scene.exe.debug";
    const unsigned long long address =
        std::stoull(base[1], nullptr, 16) + std::stoull(offset[1], nullptr, 16);
    std::ostringstream hex;
    hex << "0x" << std::hex << address;
    std::string traced;
    ASSERT_NO_FATAL_FAILURE(run_tool(
        {SCENE_MINGW_ADDR2LINE, "-f", "-C", "-i", "-e", dir.file("scene.exe.debug"), hex.str()},
        &traced));
    // The innermost of the inlined frames comes first: a function, then its
    // file and line.
    std::istringstream frames(traced);
    std::string function, place;
    std::getline(frames, function);
    std::getline(frames, place);
    EXPECT_EQ(fs::path(place.substr(0, place.find(' '))).filename().string(),
              "grown_scene.cpp:" + std::to_string(crash_line))
        << "expected addr2line to trace " << hex.str() << " (" << said.substr(0, said.size() - 2)
        << ") to the crash's line; it said:\n"
        << traced;
}
