// The harness lifted into a project of its own: its folder builds there with
// what its CMakeLists.txt asks for and nothing of the project it lives in,
// and its variables take that project's prefix.

#include "framework/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using namespace headless;

namespace
{

// Runs `argv`, its output into `log`; its wait status. Building on a busy
// machine takes what it takes: ctest's time-out is the limit.
int run(const std::vector<std::string> &argv, const std::string &log)
{
    Process process({argv, environment(), log + ".out", log + ".err"});
    for (;;)
        if (auto status = process.wait_for(Ms(1000)))
            return *status;
}

} // namespace

TEST(Harness, BuildsInAProjectOfItsOwnOnThatProjectsPrefix)
{
    TempDir dir;
    const std::string project = dir.file("demo");
    std::filesystem::create_directory(project);
    std::ofstream(project + "/CMakeLists.txt") << R"(cmake_minimum_required(VERSION 3.16)
project(demo CXX)
set(CMAKE_CXX_STANDARD 17)
find_package(PkgConfig REQUIRED)
foreach(module x11 xau xtst xrandr libpng)
  string(TOUPPER ${module} prefix)
  string(REPLACE LIBPNG PNG prefix ${prefix})
  pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET ${module})
endforeach()
set(HARNESS_VARIABLE_PREFIX DEMO_)
add_subdirectory()" << HARNESS_SOURCE_DIR << R"( harness)
add_executable(demo main.cpp)
target_link_libraries(demo PRIVATE framework)
)";
    std::ofstream(project + "/main.cpp") << R"(#include "framework/frame_count.h"
#include "framework/process.h"

#include <cstdio>

int main()
{
    headless::TempDir dir;
    std::printf("%s\n", frame_count::variable);
}
)";
    const std::string build = dir.file("build");
    const int configured = run({HARNESS_CMAKE, "-S", project, "-B", build, "-DBUILD_TESTING=OFF"},
                               dir.file("configure"));
    ASSERT_EQ(configured, 0) << "configuring a project of its own on the harness "
                             << describe_status(configured) << ":\n"
                             << read_file(dir.file("configure.err"))
                             << read_file(dir.file("configure.out"));
    const std::string jobs = std::to_string(std::max(1u, std::thread::hardware_concurrency() / 4));
    const int built = run({HARNESS_CMAKE, "--build", build, "-j", jobs, "-t", "demo", "swapcount"},
                          dir.file("build"));
    ASSERT_EQ(built, 0) << "building the harness and a program on it in a project of its own "
                        << describe_status(built) << ":\n"
                        << read_file(dir.file("build.out")) << read_file(dir.file("build.err"));
    const int ran = run({build + "/demo"}, dir.file("demo"));
    EXPECT_EQ(ran, 0) << "the project's program " << describe_status(ran) << ": "
                      << read_file(dir.file("demo.err"));
    EXPECT_EQ(read_file(dir.file("demo.out")), "DEMO_FRAME_COUNT\n")
        << "the frame count's variable, on the project's prefix";
}
