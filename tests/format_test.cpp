// The format rules, as `clang-format -i` applies them to a user's files.

#include "scene_test.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

// Allegro's headers stay above the others of their block, which on Windows
// may bring in windows.h (GL/glu.h does): below it, Allegro's BITMAP meets
// windows.h's and scene.exe does not build.
TEST(Format, KeepsAllegrosHeadersFirst)
{
    struct Case {
        std::string block, allegro_first;
    };
    const std::vector<Case> cases = {
        {"#include <GL/glu.h>\n#include <alleggl.h>\n#include <allegro.h>\n",
         "#include <alleggl.h>\n#include <allegro.h>\n"},
        {"#include \"mesh.h\"\n#include <GL/gl.h>\n#include <allegro/keyboard.h>\n",
         "#include <allegro/keyboard.h>\n"},
    };
    ASSERT_STRNE(SCENE_CLANG_FORMAT, "")
        << "clang-format (Debian package clang-format) was not found when the tests were "
           "configured";
    headless::TempDir dir;
    for (const Case &c : cases) {
        const std::string file = dir.file("grown.cpp"), out = dir.file("formatted.cpp");
        std::ofstream(file) << c.block;
        headless::Process format(
            {{SCENE_CLANG_FORMAT,
              std::string("--style=file:") + SCENE_SOURCE_DIR + "/.clang-format", file},
             headless::environment(),
             out,
             dir.file("format.err")});
        ASSERT_TRUE(exited_with(format.wait(), 0)) << headless::read_file(dir.file("format.err"));
        const std::string formatted = headless::read_file(out);
        EXPECT_EQ(formatted.substr(0, c.allegro_first.size()), c.allegro_first)
            << "clang-format made of\n"
            << c.block << "this:\n"
            << formatted;
    }
}
