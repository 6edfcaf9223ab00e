// The harness knows no project: nothing in its folder names the one that
// uses it, whose name, paths and constants belong in that project's own
// fixture.

#include "framework/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>

using namespace headless;

// Hits are gathered over the whole folder first, so one failure lists them all, whatever their
// case.
TEST(Harness, NamesNotTheProjectThatUsesIt)
{
    auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        return text;
    };
    const std::string project = lower(HARNESS_PROJECT_NAME);
    std::string found;
    size_t files = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(HARNESS_SOURCE_DIR)) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        const std::string path = entry.path().string();
        // The search starts past the folder's own path, which may well hold the project's name:
        // with /src/demo/harness it starts at 17, so "demo" at 5 is passed over and
        // /src/demo/harness/demo.cpp is still found, at 18. Lowering keeps the length, so the
        // offset holds.
        if (lower(path).find(project, std::string(HARNESS_SOURCE_DIR).size()) != std::string::npos)
            found += "  " + path + "\n";
        std::istringstream lines(read_file(path));
        int number = 0;
        for (std::string line; std::getline(lines, line);)
            if (++number, lower(line).find(project) != std::string::npos)
                found += "  " + path + ":" + std::to_string(number) + ": " + line + "\n";
    }
    // With no file read, `found` would be empty and the check below would pass on nothing.
    ASSERT_GT(files, 0u) << "no files under " << HARNESS_SOURCE_DIR;
    EXPECT_EQ(found, "") << "expected no \"" << project << "\" in the harness's folder; it is in:\n"
                         << found;
}
