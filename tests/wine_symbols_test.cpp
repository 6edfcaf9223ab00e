// A crash traced to its line of source: the crash's line names the module and
// the offset into it, and the symbols file split off the stripped exe, which
// the exe names, turns that offset into the function and line with addr2line,
// as docs/windows.md shows. The tests' grown scene (wine/grown_scene.cpp)
// crashes at a line marked there, under Wine.

#include "scene_test.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/wait.h>

using namespace headless;

namespace
{

// A tool's stdout, or fails the test with its stderr.
void run_tool(const std::vector<std::string> &command, std::string *out)
{
    TempDir dir;
    Process tool({command, environment(), dir.file("out"), dir.file("err")});
    auto status = tool.wait_for(Ms(20000));
    ASSERT_TRUE(status && exited_with(*status, 0))
        << command[0] << " failed: " << read_file(dir.file("err"));
    *out = read_file(dir.file("out"));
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
