// A copy of the project to build, for the tests of what its CMake file makes
// of the program in src/: the project but for its history, its build and the
// user's src/, in whose place the test writes a program of its own, so that
// these tests never depend on how the user's program has grown.
#pragma once

#include "scene_test.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace project_copy
{

namespace fs = std::filesystem;

// Files of src/, by their paths in it, with what each holds.
using Sources = std::map<std::string, std::string>;

// Writes `sources` into `source`/src, over any file of the same path.
inline void write_sources(const fs::path &source, const Sources &sources)
{
    for (const auto &[path, text] : sources) {
        const fs::path file = source / "src" / path;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
}

// The project in `dir`/scene, with `sources` as its src/.
inline fs::path with_sources(const headless::TempDir &dir, const Sources &sources)
{
    const fs::path source = fs::path(dir.file("scene"));
    fs::create_directory(source);
    for (const auto &part : fs::directory_iterator(SCENE_SOURCE_DIR)) {
        const fs::path name = part.path().filename();
        if (name != ".git" && name != "src" && !fs::equivalent(part.path(), SCENE_BUILD_DIR))
            fs::copy(part.path(), source / name, fs::copy_options::recursive);
    }
    write_sources(source, sources);
    return source;
}

// What cmake printed (both streams), in `dir`.
inline std::string cmake_log(const headless::TempDir &dir)
{
    return dir.file("cmake.log");
}

// Runs cmake with `args` and gives how it ended. Bounded by the test's own
// time-out alone: a build's time is the machine's business.
inline int cmake(const std::vector<std::string> &args, const headless::TempDir &dir)
{
    std::vector<std::string> argv{SCENE_CMAKE};
    argv.insert(argv.end(), args.begin(), args.end());
    headless::Process cmake({argv, headless::environment(), cmake_log(dir), cmake_log(dir)});
    return cmake.wait();
}

// The same, failing with what it printed unless it ends with status 0.
inline void run_cmake(const std::vector<std::string> &args, const headless::TempDir &dir)
{
    ASSERT_TRUE(exited_with(cmake(args, dir), 0))
        << "cmake " << args[0] << " " << args[1] << "; its output:\n"
        << headless::read_file(cmake_log(dir));
}

// cmake's arguments to configure `source` into `build` for scene alone, with
// `options`; and to build scene there.
inline std::vector<std::string> configure_args(const fs::path &source, const fs::path &build,
                                               const std::vector<std::string> &options = {})
{
    std::vector<std::string> args{"-S",
                                  source,
                                  "-B",
                                  build,
                                  "-DSCENE_HEADLESS=OFF",
                                  "-DBUILD_TESTING=OFF",
                                  "-DSCENE_BENCH=OFF"};
    args.insert(args.end(), options.begin(), options.end());
    return args;
}
inline std::vector<std::string> build_args(const fs::path &build)
{
    return {"--build",    build,
            "--target",   "scene",
            "--parallel", std::to_string(std::max(1u, std::thread::hardware_concurrency()))};
}

// A program grown as a user grows one: main.cpp calling into a file beside it
// and into one in a folder of its own, each with its header.
inline const Sources &grown_program()
{
    static const Sources sources{
        {"main.cpp", "#include \"mesh.h\"\n"
                     "#include \"shapes/cube.h\"\n"
                     "int main() { return mesh_faces() == cube_faces() ? 0 : 1; }\n"},
        {"mesh.h", "int mesh_faces();\n"},
        {"mesh.cpp", "#include \"mesh.h\"\n"
                     "#include \"shapes/cube.h\"\n"
                     "int mesh_faces() { return cube_faces(); }\n"},
        {"shapes/cube.h", "int cube_faces();\n"},
        {"shapes/cube.cpp", "#include \"cube.h\"\n"
                            "int cube_faces() { return 6; }\n"},
    };
    return sources;
}

// Configures the project, with `options`, while src/ holds main.cpp alone;
// then grows the program and builds scene, as a user does between two runs
// of the build: the files added since are built into it with no list to
// edit. Gives the build directory.
inline fs::path build_grown_program(const headless::TempDir &dir,
                                    const std::vector<std::string> &options)
{
    const fs::path source = with_sources(dir, {{"main.cpp", "int main() { return 0; }\n"}});
    const fs::path build = dir.file("build");
    run_cmake(configure_args(source, build, options), dir);
    if (::testing::Test::HasFatalFailure())
        return build;
    write_sources(source, grown_program());
    run_cmake(build_args(build), dir);
    return build;
}

} // namespace project_copy
