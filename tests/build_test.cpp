// What the project's CMake file builds of the program in src/.

#include "project_copy.h"

#include <filesystem>

// A user's second file beside main.cpp, and one in a folder under src/, go
// into scene with no list to edit, though added after the build was first
// configured.
TEST(Build, SourceFilesAddedToSrcAreBuiltIntoScene)
{
    headless::TempDir dir;
    std::filesystem::path build;
    ASSERT_NO_FATAL_FAILURE(build = project_copy::build_grown_program(dir, {}));
    EXPECT_TRUE(std::filesystem::is_regular_file(build / "scene")) << "no scene in " << build;
}
