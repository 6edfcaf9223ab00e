// What the project's CMake file builds of the program in src/ for Windows,
// and what a failed build says.

#include "project_copy.h"

#include <filesystem>
#include <string>
#include <vector>

namespace
{

// The options of a configure for Windows: the toolchain file, and the Allegro
// that scripts/windows cross-builds.
std::vector<std::string> windows_options()
{
    return {std::string("-DCMAKE_TOOLCHAIN_FILE=") + SCENE_SOURCE_DIR +
                "/cmake/mingw-w64-x86_64.cmake",
            std::string("-DCMAKE_FIND_ROOT_PATH=") + SCENE_WINDOWS_ALLEGRO_PREFIX};
}

} // namespace

// A user's second file beside main.cpp, and one in a folder under src/, go
// into scene.exe with no list to edit, as into scene.
TEST(WindowsBuild, SourceFilesAddedToSrcAreBuiltIntoSceneExe)
{
    headless::TempDir dir;
    std::filesystem::path build;
    ASSERT_NO_FATAL_FAILURE(build = project_copy::build_grown_program(dir, windows_options()));
    EXPECT_TRUE(std::filesystem::is_regular_file(build / "scene.exe"))
        << "no scene.exe in " << build;
}

// GL/glu.h above Allegro's headers builds on Linux, but on Windows it brings
// in windows.h, and the build fails inside Allegro's headers, far from the
// line to change: the first error line the tests under Wine fail with says
// what usually causes it.
TEST(WindowsBuild, AnErrorInsideAllegrosHeadersSaysWhatUsuallyCausesIt)
{
    headless::TempDir dir;
    const std::filesystem::path source = project_copy::with_sources(
        dir, {{"main.cpp", "#include <GL/glu.h>\n#include <alleggl.h>\n"
                           "int main() { return 0; }\nEND_OF_MAIN()\n"}});
    const std::filesystem::path build = dir.file("build");
    ASSERT_NO_FATAL_FAILURE(project_copy::run_cmake(
        project_copy::configure_args(source, build, windows_options()), dir));
    ASSERT_FALSE(exited_with(project_copy::cmake(project_copy::build_args(build), dir), 0))
        << "expected scene.exe not to build with <GL/glu.h> above <alleggl.h>";

    const std::string first = dir.file("first-error");
    headless::Process pick({{"bash", "-c",
                             "source \"$1/scripts/lib.sh\" && source \"$1/scripts/lib-windows.sh\" "
                             "&& first_build_error \"$2\"",
                             "pick", SCENE_SOURCE_DIR, project_copy::cmake_log(dir)},
                            headless::environment(),
                            first,
                            first});
    ASSERT_TRUE(exited_with(pick.wait(), 0)) << headless::read_file(first);
    const std::string line = headless::read_file(first);
    EXPECT_NE(line.find("error"), std::string::npos)
        << "expected the build's first error line; seen: " << line;
    EXPECT_NE(line.find("is included above <allegro.h> or <alleggl.h>"), std::string::npos)
        << "expected the first error line to say what usually causes an error inside Allegro's "
           "headers; seen: "
        << line << "\nThe build's output:\n"
        << headless::read_file(project_copy::cmake_log(dir));
}
