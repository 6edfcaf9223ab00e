// The rules that hold a run against the references, on made-up pictures and
// calls: what the picture and trace tests and update-references rely on to
// say what changed, and to leave an unchanged reference as it is.

#include "fixture/frames.h"
#include "fixture/reference.h"
#include "made_trace.h"
#include "probe/probe.h"
#include "scene_test.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace headless;

namespace
{

// The rules' own pictures, of a size of their own: they hold whatever the
// scene's mode.
constexpr int picture_width = 640, picture_height = 480;

// The product is widened to size_t before it is taken, the type that the vector counts in: 640 x
// 480 is 307200 pixels, all of them set, so that a test need paint only the ones it is about.
Image filled(Rgb colour)
{
    Image image;
    image.width = picture_width;
    image.height = picture_height;
    image.pixels.assign(static_cast<size_t>(picture_width) * picture_height, colour);
    return image;
}

// Pixels lie row after row from the top: (10, 20) in a picture 640 wide is number 20 * 640 + 10 =
// 12810. Nothing checks the range, and an x past the width would land in the next row, so callers
// keep to 0..639 and 0..479; (639, 479) is the last pixel, 307199.
void paint(Image &image, int x, int y, Rgb colour)
{
    image.pixels[static_cast<size_t>(y) * image.width + x] = colour;
}

} // namespace

// Three pixels lie outside the tolerance and one inside it, placed so that the box and the first
// pixel are not the same corner. The tolerance holds for each channel alone: (0, 127, 1) is off by
// one in two channels and passes, while (0, 128, 2) is off by two in blue alone and counts.
TEST(Reference, PicturesDifferWherePixelsAreOffByMoreThanTheTolerance)
{
    const Image reference = filled({0, 128, 0});
    Image seen = reference;
    paint(seen, 10, 20, {0, 127, 1}); // within the tolerance
    paint(seen, 300, 40, {0, 130, 0});
    paint(seen, 100, 200, {255, 0, 0});
    paint(seen, 639, 479, {0, 128, 2});

    const PictureDiff diff = compare_pictures(reference, seen, colour_tolerance);
    // The box includes both its ends: columns 100 to 639 are 540, rows 40 to 479 are 440. "First"
    // goes by rows, so (300, 40) comes before (100, 200) although it lies further right.
    EXPECT_EQ(diff.differing, 3);
    EXPECT_EQ(describe(diff, reference, seen),
              "3 pixels differ, within the 540x440 box from (100, 40) to (639, 479); the first "
              "at (300, 40): expected (0, 128, 0), observed (0, 130, 0)");

    // A differing pixel becomes pure red and the others keep a third of their colour, in whole
    // numbers: 128 / 3 = 42. The pixel within the tolerance must be dimmed like the rest.
    const Image marked = diff_picture(reference, seen, colour_tolerance);
    EXPECT_EQ(to_string(marked.at(300, 40)), "(255, 0, 0)");
    EXPECT_EQ(to_string(marked.at(10, 20)), "(0, 42, 0)") << "not dimmed to a third";
    // The diff picture of the reference against itself is the dimmed background with no mark, so
    // what differs from it is the marks alone.
    EXPECT_EQ(compare_pictures(marked, diff_picture(reference, reference, colour_tolerance),
                               colour_tolerance)
                  .differing,
              3)
        << "only the differing pixels are marked";
}

// The picture has a slanted line whose colour changes at every step, so that swapped channels,
// flipped rows or a shifted row would show on reading back. From x = 480 the line starts again at
// row 0, as y is x % 480.
TEST(Reference, APictureWrittenAndReadIsTheSameAndAlwaysTheSameBytes)
{
    TempDir dir;
    Image picture = filled({0, 128, 0});
    for (int x = 0; x < picture_width; ++x)
        paint(picture, x, x % picture_height, {x % 256, 255 - x % 256, 7});
    // Two files from one picture must agree byte for byte, not only in their pixels: a reference
    // written again unchanged is then no change to the file.
    write_png(picture, dir.file("a.png"));
    write_png(picture, dir.file("b.png"));
    EXPECT_EQ(read_file(dir.file("a.png")), read_file(dir.file("b.png")));
    const Image back = read_png(dir.file("a.png"));
    ASSERT_EQ(back.width, picture_width);
    ASSERT_EQ(back.height, picture_height);
    // Tolerance 0, as a PNG loses nothing; the sizes are asserted first because the comparison is
    // of pixels at the same places.
    EXPECT_EQ(compare_pictures(picture, back, 0).differing, 0);
    EXPECT_THROW(read_png(dir.file("none.png")), std::runtime_error);
}

// A Rect is x, y, width and height. {0, 0, 5, 5} covers columns and rows 0 to 4 and so stops short
// of the red pixel at (5, 6), and {254, 1, 0} matches that pixel since each channel is off by one
// at most.
TEST(Reference, PixelsAreSaysWhereWhatWasExpectedAndWhatIsThere)
{
    Image picture = filled({0, 128, 0});
    paint(picture, 5, 6, {255, 0, 0});
    EXPECT_TRUE(pixels_are(picture, {0, 0, 5, 5}, {0, 128, 0}));
    EXPECT_TRUE(pixels_are(picture, {5, 6, 1, 1}, {254, 1, 0}));

    // One message for each way to fail. The 3x3 area at (4, 4) reaches (6, 6) and holds the one
    // red pixel, hence 8 of 9 off; the 20x1 area would end at column 650 of 640, and is refused
    // before its pixels are looked at, though those inside have the right colour.
    struct Case {
        Rect area;
        Rgb colour;
        const char *message;
    } cases[] = {
        {{5, 6, 1, 1},
         {0, 128, 0},
         "the pixel at (5, 6): expected (0, 128, 0) +/-1, observed (255, 0, 0)"},
        {{4, 4, 3, 3},
         {255, 0, 0},
         "8 of the 9 pixels of the 3x3 area at (4, 4) are off; the first at (4, 4): expected "
         "(255, 0, 0) +/-1, observed (0, 128, 0)"},
        {{630, 0, 20, 1},
         {0, 128, 0},
         "the 20x1 area at (630, 0) is not inside the 640x480 picture"},
    };
    for (const Case &c : cases) {
        ::testing::AssertionResult result = pixels_are(picture, c.area, c.colour);
        EXPECT_FALSE(result);
        EXPECT_EQ(std::string(result.message()), c.message);
    }
}

// A star takes the whole value of its argument, with any commas and brackets inside braces or a
// quoted string, and no more than that. The call's name, the number of arguments, the unstarred
// values and the result after "=" must all agree; a result is free only where it is starred
// itself.
TEST(Reference, AStarStandsForAnyValueAndNothingElseDiffers)
{
    struct Case {
        const char *reference, *traced;
        bool matches;
    } cases[] = {
        {"glRotatef(angle = *, x = 0, y = 1, z = 0)",
         "glRotatef(angle = 12.5, x = 0, y = 1, z = 0)", true},
        {"glRotatef(angle = *, x = 0, y = 1, z = 0)",
         "glRotatef(angle = 12.5, x = 1, y = 0, z = 0)", false},
        {"glRotatef(angle = *, x = 0, y = 1, z = 0)", "glRotatef(angle = 1, x = 0, y = 1)", false},
        {"glRotatef(angle = *, x = 0, y = 1, z = 0)", "glRotated(angle = 1, x = 0, y = 1, z = 0)",
         false},
        {"glColor4fv(v = *)", "glColor4fv(v = {1, 0.5, 0, 1})", true},
        {"glStringMarkerGREMEDY(len = 3, string = *)",
         "glStringMarkerGREMEDY(len = 3, string = \"a, )\")", true},
        {"glXSwapBuffers(dpy = *, drawable = *)",
         "glXSwapBuffers(dpy = 0x55cc694e9390, drawable = 2097167)", true},
        {"glXMakeCurrent(dpy = *, drawable = *, ctx = *) = True",
         "glXMakeCurrent(dpy = 0x1, drawable = 2, ctx = 0x3) = False", false},
        {"glXMakeCurrent(dpy = *, drawable = *, ctx = *) = *",
         "glXMakeCurrent(dpy = 0x1, drawable = 2, ctx = 0x3) = False", true},
        {"glFlush()", "glFlush()", true},
        {"glFlush()", "glFinish()", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(call_matches(c.reference, c.traced), c.matches)
            << c.reference << " against " << c.traced;
}

TEST(Reference, ATraceSplitsAtTheMarkAndAtEachSwap)
{
    // Built from the constant that the probe writes, so that the two cannot drift apart; 26 is the
    // length of its text without the closing null.
    const std::string mark =
        std::string("glStringMarkerGREMEDY(len = 26, string = \"") + probe_trace_mark + "\")";
    const std::vector<std::string> calls = {
        "glXMakeCurrent(dpy = 0x1, drawable = 2, ctx = 0x3) = True",
        "glClearColor(red = 0, green = 0, blue = 0, alpha = 0)", // the libraries' own
        mark,
        "glEnable(cap = GL_DEPTH_TEST)",
        "glGenTextures(n = 1, textures = &1)", // once, on the first pass
        "glClear(mask = GL_COLOR_BUFFER_BIT)",
        "glXSwapBuffers(dpy = 0x1, drawable = 2)",
        "glClear(mask = GL_COLOR_BUFFER_BIT)",
        "glXSwapBuffers(dpy = 0x1, drawable = 2)",
        "glClear(mask = GL_COLOR_BUFFER_BIT)",
        "glXSwapBuffers(dpy = 0x1, drawable = 2)",
        "glXDestroyContext(dpy = 0x1, ctx = 0x3)",
    };
    // No call says where the fixed state ends. After the mark the first swap closes four calls and
    // the later ones close two each, so the two extra calls at the front, numbers 3 and 4, are the
    // fixed state, and 5 and 6 are the pass.
    const CallStream stream = split_calls(calls);
    EXPECT_EQ(stream.fixed, std::vector<std::string>(calls.begin() + 3, calls.begin() + 5));
    ASSERT_EQ(stream.passes.size(), 3u);
    for (const auto &pass : stream.passes)
        EXPECT_EQ(pass, std::vector<std::string>(calls.begin() + 5, calls.begin() + 7));
    EXPECT_EQ(stream.after, std::vector<std::string>{calls.back()});

    // From call 3 on, the mark is missing: without it the libraries' own calls cannot be told from
    // the program's, so the split throws instead of guessing.
    EXPECT_THROW(split_calls({calls.begin() + 3, calls.end()}), std::runtime_error);

    // Taken a call at a time, each pass comes with its number, and nothing
    // but the fixed state and what follows the last swap is kept.
    std::vector<long> numbers;
    // The lambda captures the splitter that it is handed to, which works because it runs only once
    // calls are added, when the splitter is built. passes() already counts the pass being
    // delivered, so the first one reads 1.
    CallSplitter splitter([&](std::vector<std::string> &&pass) {
        numbers.push_back(splitter.passes());
        EXPECT_EQ(pass, std::vector<std::string>(calls.begin() + 5, calls.begin() + 7));
    });
    for (const auto &call : calls)
        splitter.add(call);
    splitter.finish();
    EXPECT_EQ(numbers, (std::vector<long>{1, 2, 3}));
    EXPECT_EQ(splitter.fixed(), stream.fixed);
    EXPECT_EQ(splitter.after(), stream.after);

    // One pass alone has nothing to measure it by: it is all pass.
    const CallStream one = split_calls({calls.begin(), calls.begin() + 7});
    EXPECT_TRUE(one.fixed.empty());
    ASSERT_EQ(one.passes.size(), 1u);
    // Calls 3 to 6: glEnable and glGenTextures, fixed state in the longer trace above, belong to
    // the pass here.
    EXPECT_EQ(one.passes[0], std::vector<std::string>(calls.begin() + 3, calls.begin() + 7));
}

// A heavy scene's pass is tens of thousands of calls: its diff is shown by its
// first lines and counts, the whole of it in a file.
TEST(Reference, ALongDiffIsShownByItsFirstLinesWithTheWholeInAFile)
{
    TempDir dir;
    const std::vector<std::string> reference = {"a()", "b()"};
    struct Case {
        const char *name;
        size_t added;
        bool cut;
    };
    // The diff has six lines besides the added ones: the names, the hunk's
    // head, a(), b() and c().
    const Case cases[] = {{"short", 3, false},
                          {"of 40 lines", 34, false},
                          {"of 41 lines", 35, true},
                          {"long", 1000, true}};
    for (const Case &c : cases) {
        // The added calls go between a() and b(), and c() at the end is one addition more. That is
        // why the message below counts c.added + 1 calls added.
        std::vector<std::string> traced = reference;
        traced.insert(traced.begin() + 1, c.added, "glVertex3f(x = 0, y = 0, z = 0)");
        traced.push_back("c()");
        const std::string diff = unified_diff(reference, "ref", traced, "run");
        // The folder named after the case does not exist yet, so writing the whole diff has to
        // create it; for a diff that is not cut, no file may appear.
        const std::string file = dir.file(std::string(c.name) + "/pass.diff");
        const std::string message = diff_for_message(diff, file);
        if (!c.cut) {
            EXPECT_EQ(message, diff) << c.name;
            EXPECT_FALSE(std::filesystem::exists(file)) << c.name << ": " << file;
            continue;
        }
        // The limit sits between the cases: 6 + 34 = 40 lines are shown whole, 6 + 35 = 41 are
        // cut.
        const size_t shown = 40;
        size_t lines = 0, at = 0;
        // Leaves `at` just past the 40th newline. A cut diff has at least 41 lines, so the search
        // finds each one; a shorter diff would make find fail and the + 1 wrap round to 0.
        for (; lines < shown; ++lines)
            at = diff.find('\n', at) + 1;
        EXPECT_EQ(message.substr(0, at), diff.substr(0, at)) << c.name;
        EXPECT_EQ(
            message.substr(at),
            "... the diff goes on: " + std::to_string(std::count(diff.begin(), diff.end(), '\n')) +
                " lines, 0 calls removed and " + std::to_string(c.added + 1) +
                " added in all; the whole of it is in " + file + "\n")
            << c.name;
        EXPECT_EQ(read_file(file), diff) << c.name;
    }
}

// Three unchanged calls are shown around a change. The three between new() and f() are context for
// both, so the two changes share one hunk; it ends at i(), as j(x = 5) matches its star and is no
// change. The hunk takes 9 calls of the reference and 10 of the run.
TEST(Reference, ADiffShowsTheChangedCallsInContext)
{
    const std::vector<std::string> reference = {"a()", "b()", "c()", "d()", "e()",
                                                "f()", "g()", "h()", "i()", "j(x = *)"};
    std::vector<std::string> traced = reference;
    traced.insert(traced.begin() + 2, "new()");
    // Call 6 is f() here, not g(), since the insertion has moved it on by one.
    traced[6] = "F()";
    traced.back() = "j(x = 5)";
    EXPECT_EQ(unified_diff(reference, "ref", traced, "run"), "--- ref\n+++ run\n"
                                                             "@@ -1,9 +1,10 @@\n"
                                                             " a()\n"
                                                             " b()\n"
                                                             "+new()\n"
                                                             " c()\n"
                                                             " d()\n"
                                                             " e()\n"
                                                             "-f()\n"
                                                             "+F()\n"
                                                             " g()\n"
                                                             " h()\n"
                                                             " i()\n");
    // A difference that only a star covers gives an empty diff, without even the two name lines,
    // so that empty means alike.
    traced = reference;
    traced.back() = "j(x = 5)";
    EXPECT_EQ(unified_diff(reference, "ref", traced, "run"), "");
    // Changes more than twice the context apart get a hunk each.
    traced.erase(traced.begin());
    // Eight unchanged calls, b() to i(), lie between the two changes. Each hunk takes three of
    // them, and e() and f() are in neither. The second hunk starts at call 7 of the reference but
    // 6 of the run, which has lost a().
    traced.back() = "j(x = 5, y = 6)";
    EXPECT_EQ(unified_diff(reference, "ref", traced, "run"), "--- ref\n+++ run\n"
                                                             "@@ -1,4 +1,3 @@\n"
                                                             "-a()\n"
                                                             " b()\n"
                                                             " c()\n"
                                                             " d()\n"
                                                             "@@ -7,4 +6,4 @@\n"
                                                             " g()\n"
                                                             " h()\n"
                                                             " i()\n"
                                                             "-j(x = *)\n"
                                                             "+j(x = 5, y = 6)\n");
    EXPECT_EQ(unified_diff({}, "ref", {"a()"}, "run"), "--- ref\n+++ run\n@@ -0,0 +1,1 @@\n+a()\n");
}

TEST(Reference, WhatVariesBetweenPassesAndWindowSystemHandlesBecomeStars)
{
    const std::vector<std::vector<std::string>> passes = {
        {"glRotatef(angle = 1, x = 0, y = 1, z = 0)", "glColor4fv(v = {1, 0, 0, 1})",
         "glXSwapBuffers(dpy = 0x1, drawable = 2)"},
        {"glRotatef(angle = 2, x = 0, y = 1, z = 0)", "glColor4fv(v = {1, 0, 0, 1})",
         "glXSwapBuffers(dpy = 0x1, drawable = 2)"},
    };
    const std::vector<std::string> expected = {"glRotatef(angle = *, x = 0, y = 1, z = 0)",
                                               "glColor4fv(v = {1, 0, 0, 1})",
                                               "glXSwapBuffers(dpy = *, drawable = *)"};
    // The angle is starred because it differs between the passes, the colour stays because it does
    // not. The handles of glXSwapBuffers are starred although both passes agree on them, as
    // another run may get others.
    EXPECT_EQ(generalise(passes), expected);
    // Shape is what remains when the values are left out: a different angle keeps it, a missing
    // argument does not.
    EXPECT_TRUE(same_shape(passes[0][0], passes[1][0]));
    EXPECT_FALSE(same_shape(passes[0][0], "glRotatef(angle = 1, x = 0, y = 1)"));
}

namespace
{

// A pass that turns by `angle`, and one that also sets the polygon mode, as a
// scene that toggles it at a frame makes.
std::vector<std::string> turning(int angle, float y = 1)
{
    // `y` goes through int because std::to_string of a float would print 1.000000; the call then
    // reads "y = 1" or "y = 0".
    return {"glRotatef(angle = " + std::to_string(angle) +
                ", x = 0, y = " + std::to_string(static_cast<int>(y)) + ", z = 0)",
            "glBegin(mode = GL_TRIANGLES)", "glVertex3f(x = 0, y = 1, z = 0)", "glEnd()",
            "glXSwapBuffers(dpy = 0x1, drawable = 2)"};
}
// The same pass with one call more, put in after the turn: six calls instead of five, and so of
// another shape.
std::vector<std::string> toggling(int angle)
{
    auto pass = turning(angle);
    pass.insert(pass.begin() + 1, "glPolygonMode(face = GL_FRONT_AND_BACK, mode = GL_LINE)");
    return pass;
}

} // namespace

// Each pass is held by number against its own reference if it has one, else
// against pass.txt; one changed argument fails its pass, and a repeat of a
// pass has that pass's verdict, whichever it was.
TEST(Reference, EachPassIsHeldAgainstItsOwnReferenceOrTheCommonOne)
{
    // The common reference has its angle starred, as two passes with different angles go into it.
    // Pass 3's own comes from one pass alone, where nothing varies: its angle stays 3, and only
    // the swap's handles are starred.
    ReferencePasses reference;
    reference.common = generalise({turning(1), turning(2)});
    reference.own[3] = generalise({toggling(3)});
    struct Case {
        const char *what;
        std::vector<std::vector<std::string>> passes;
        long unlike, first;
        const char *removed, *added; // in the first's diff
    };
    // In the third case pass 3 repeats pass 2, which was right against the common reference, yet
    // must fail against its own: a verdict carries over to a repeat only while the reference is
    // the same. In the last case both 3 and 4 fail, 3 for lacking the toggle and 4 for having it.
    const Case cases[] = {
        {"as accepted",
         {turning(1), turning(2), toggling(3), turning(4), turning(4)},
         0,
         0,
         nullptr,
         nullptr},
        {"one argument changed in a repeated pass",
         {turning(1), turning(2), toggling(3), turning(4), turning(4, 0), turning(4, 0)},
         2,
         5,
         "-glRotatef(angle = *, x = 0, y = 1, z = 0)",
         "+glRotatef(angle = 4, x = 0, y = 0, z = 0)"},
        {"the own pass like the others, as the one before",
         {turning(1), turning(2), turning(2), turning(4)},
         1,
         3,
         "-glPolygonMode(face = GL_FRONT_AND_BACK, mode = GL_LINE)",
         nullptr},
        {"the toggle a frame late",
         {turning(1), turning(2), turning(3), toggling(4)},
         2,
         3,
         "-glPolygonMode(face = GL_FRONT_AND_BACK, mode = GL_LINE)",
         nullptr},
    };
    for (const Case &c : cases) {
        PassCheck check(reference);
        // Each pass is copied, since add takes it over and the case's own list is still needed to
        // compare with first().
        for (auto pass : c.passes)
            check.add(std::move(pass));
        EXPECT_EQ(check.seen(), static_cast<long>(c.passes.size())) << c.what;
        EXPECT_EQ(check.unlike(), c.unlike) << c.what;
        EXPECT_EQ(check.first_unlike(), c.first) << c.what;
        // Passes are numbered from 1, so 0 means that none was unlike and there is no diff to look
        // at; below, pass c.first is at index c.first - 1.
        if (c.first == 0)
            continue;
        EXPECT_EQ(check.first(), c.passes[c.first - 1]) << c.what;
        const std::string diff =
            unified_diff(check.reference().of(c.first), "reference", check.first(), "traced");
        // The newlines on both sides make the text match a whole line of the diff, sign included;
        // nullptr stands for a line that the case does not ask about.
        for (const char *line : {c.removed, c.added})
            EXPECT_TRUE(!line || diff.find(std::string("\n") + line + "\n") != std::string::npos)
                << c.what << ": expected " << line << " in the diff:\n"
                << diff;
    }
}

// For new references, the passes shaped like the second make pass.txt, with
// what varies between them starred; each unlike it is kept whole, a repeat as
// well.
TEST(Reference, PassesUnlikeTheOthersAreKeptWhole)
{
    const std::vector<std::vector<std::string>> passes = {turning(1),    turning(2),  toggling(3),
                                                          toggling(3),   toggling(5), turning(6),
                                                          turning(6, 0), toggling(8)};
    // Passes 1, 2, 6 and 7 have the common shape. Between them the angle varies, and so does y,
    // through turning(6, 0), so both are starred.
    const std::vector<std::string> common =
        generalise({turning(1), turning(2), turning(6), turning(6, 0)});
    // Sorted once against an old reference equal to the new one and once against a plain pass with
    // no stars. The old one may decide only common_matches_old(), not which passes are common or
    // what is starred.
    for (const auto &old : {common, turning(1)}) {
        NewPasses sorted(old);
        for (auto pass : passes)
            sorted.add(std::move(pass));
        EXPECT_EQ(sorted.seen(), 8);
        EXPECT_EQ(sorted.common(), common);
        EXPECT_EQ(sorted.common_matches_old(), old == common);
        std::vector<long> own;
        for (const auto &[number, calls] : sorted.own()) {
            own.push_back(number);
            // The passes kept are as traced, values and handles unstarred, and pass 4 is there
            // although it repeats pass 3.
            EXPECT_EQ(calls, passes[number - 1]) << "pass " << number;
        }
        EXPECT_EQ(own, (std::vector<long>{3, 4, 5, 8}));
    }
}

TEST(Reference, TheChosenFramesAreFrameNumbersInAscendingOrder)
{
    TempDir dir;
    const std::string path = dir.file("frames.txt");
    // The order is strict, so a frame given twice is refused too. The last number is 2^64 + 1,
    // which would turn into frame 1 if it wrapped in 64 bits; it has to be refused as too large,
    // with its digits as written.
    struct Case {
        const char *text;
        std::vector<long> frames; // or empty, for a file that is refused
        const char *error;
    } cases[] = {
        {"// a comment\n1 30\n  120\n", {1, 30, 120}, ""},
        {"7", {7}, ""},
        {"1 30 30", {}, ": frame 30 comes after frame 30; the frames go in ascending order"},
        {"30 1", {}, ": frame 1 comes after frame 30; the frames go in ascending order"},
        {"1 0", {}, ": \"0\" is not a frame number (1 or more)"},
        {"1 thirty", {}, ": \"thirty\" is not a frame number (1 or more)"},
        {"1 100001",
         {},
         ": frame \"100001\" is past the last a run can reach: frames go up to "
         "100000, 27 minutes of scene's time under the tests' clock"},
        {"1 18446744073709551617",
         {},
         ": frame \"18446744073709551617\" is past the last a run "
         "can reach: frames go up to 100000, 27 minutes of scene's time under the tests' clock"},
        {"// none\n", {}, " chooses no frame"},
    };
    for (const Case &c : cases) {
        std::ofstream(path) << c.text;
        if (!c.frames.empty()) {
            EXPECT_EQ(read_frame_numbers(path), c.frames) << c.text;
            continue;
        }
        // Caught by hand, not with EXPECT_THROW, as the text is checked as well: it begins with
        // the path, so that the user knows which file to mend.
        try {
            read_frame_numbers(path);
            ADD_FAILURE() << "expected " << c.text << " refused";
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(std::string(e.what()), path + c.error);
        }
    }
}

TEST(Reference, ACallsFileCutShortAnywhereIsDamaged)
{
    TempDir dir;
    const std::string path = dir.file("pass.txt");
    const std::vector<std::string> calls = {"glPushMatrix()", "glRotatef(angle = *, x = 0)",
                                            "glXSwapBuffers(dpy = *, drawable = *)"};
    const std::string whole = calls_file("// a header\n// of two lines\n", calls);
    std::ofstream(path, std::ios::binary) << whole;
    const ReferenceCalls read = read_reference_calls(path);
    EXPECT_EQ(read.damage, "");
    EXPECT_EQ(read.calls, calls);
    // Every shorter length is tried, from the empty file to one that lacks only its last byte. A
    // cut between two calls leaves lines that are each well formed, so only the missing count at
    // the end can give it away.
    for (size_t size = 0; size < whole.size(); ++size) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << whole.substr(0, size);
        EXPECT_EQ(read_reference_calls(path).damage,
                  "it is cut short of its last line, which counts its calls")
            << "cut at " << size << " of " << whole.size() << " bytes";
    }
    // The opposite damage: the count is there and says 2, but a third call has been put in front
    // of the others.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << calls_file("", {calls[0], calls[2]}).insert(0, calls[1] + "\n");
    EXPECT_EQ(read_reference_calls(path).damage, "its last line counts 2 calls, and it holds 3");
}

namespace
{

using Files = std::map<std::string, std::string>;

// Gives a folder as names and bytes in a map, so that two sets compare equal whatever order the
// file system lists them in.
Files files_in(const std::string &dir)
{
    Files files;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        files[entry.path().filename().string()] = read_file(entry.path());
    return files;
}

// Each stream is a temporary, closed at the end of its statement, so the bytes are written before
// the next step. Files already there under other names stay, so a caller that needs exactly this
// set clears the folder first.
void make_set(const std::string &dir, const Files &files)
{
    std::filesystem::create_directories(dir);
    for (const auto &[name, bytes] : files)
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
}

// An accept of made-up references: two changed, one gone, one new, one kept.
const Files old_set = {{"picture.png", "old picture"},
                       {"pass.txt", "old pass"},
                       {"frame-30.png", "old frame 30"},
                       {"input.txt", "keys"}};
// input.txt is in both sets though accept() never names it: a file that is neither written nor
// removed has to be carried over.
const Files new_set = {{"picture.png", "new picture"},
                       {"pass.txt", "new pass"},
                       {"frame-120.png", "new frame 120"},
                       {"input.txt", "keys"}};

// The callback is set before the first write, so that it hears of the steps of the writes as well
// as those of put_in_place, which alone may change what stands in `dir`.
void accept(const std::string &dir, const std::function<void(const std::string &)> &on_step)
{
    NewReferences set(dir);
    set.on_step = on_step;
    set.write("picture.png", "new picture");
    set.write("pass.txt", "new pass");
    set.remove("frame-30.png");
    set.write("frame-120.png", "new frame 120");
    set.put_in_place();
}

} // namespace

// An accept stopped by SIGTERM at each of its steps leaves the old set, and
// from the rename on the new one, whole; one that ends leaves nothing beside.
TEST(Reference, AnAcceptStoppedAtAnyStepLeavesTheOldSetOrTheNewWhole)
{
    TempDir dir;
    const std::string reference = dir.file("reference");
    make_set(reference, old_set);
    // A first accept runs to its end to learn the names and the number of the steps; the loop
    // below then stops one accept at each. This relies on the same calls giving the same steps
    // every time.
    std::vector<std::string> steps;
    accept(reference, [&](const std::string &step) { steps.push_back(step); });
    EXPECT_EQ(files_in(reference), new_set);
    EXPECT_EQ(files_in(dir.path()).size(), 1u) << "a new set or the old one left beside";
    // Without this step `renamed` below would stay false, and the loop would expect the old set at
    // every stop.
    ASSERT_NE(std::find(steps.begin(), steps.end(), "renamed"), steps.end());

    bool renamed = false;
    for (size_t stop = 0; stop < steps.size(); ++stop) {
        // A child killed by a signal runs no destructors and may leave its unfinished work beside
        // the reference, so each round starts from an empty folder.
        for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
            std::filesystem::remove_all(entry.path());
        make_set(reference, old_set);
        // The accept runs in a process of its own because the signal has to end it for real, with
        // no unwinding to tidy up, while the test lives on to look at the files.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            size_t at = 0;
            try {
                accept(reference, [&](const std::string &) {
                    if (at++ == stop)
                        raise(SIGTERM);
                });
            } catch (...) {
            }
            // The child must not go on into the test runner that it is a copy of, hence the catch
            // of everything and _exit, which also skips the exit handlers. A child that gets here
            // was not stopped, and its status 0 fails the check for SIGTERM.
            _exit(0);
        }
        int status;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(killed_by(status, SIGTERM)) << "at " << steps[stop];
        // Updated before the comparison: the step is reported once the rename is done, so a stop
        // at "renamed" itself already expects the new set, as do all the stops after it.
        renamed = renamed || steps[stop] == "renamed";
        EXPECT_EQ(files_in(reference), renamed ? new_set : old_set)
            << "stopped at \"" << steps[stop] << "\"";
    }
}

// On a full disk: the file and the system's reason named, the old set kept
// and nothing left beside it.
TEST(Reference, AnAcceptOnAFullDiskNamesTheFileAndTheReasonAndKeepsTheOldSet)
{
    TempDir dir;
    // The report lies outside the disk to be filled: it needs room of its own, and the parent
    // cannot see into the child's mount.
    const std::string disk = dir.file("disk"), report = dir.file("report");
    std::filesystem::create_directories(disk);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The order matters: first a mount namespace of the child's own, then every mount in it made
    // private so that nothing spreads back to the system, and only then the tmpfs. It goes away
    // with the child, so there is nothing to unmount.
    if (child == 0) {
        // A small tmpfs of the child's own, in a mount namespace of its own.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("scene-test", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
            std::ofstream(report) << "cannot mount a small tmpfs: " << std::strerror(errno);
            // 77 tells the parent that the machine does not allow the mount, for which the test is
            // skipped, not failed.
            _exit(77);
        }
        std::ofstream out(report);
        const std::string reference = disk + "/reference";
        make_set(reference, old_set);
        try {
            // Declared inside the try block, so that its destructor has run before the folder is
            // listed below: what it leaves beside the reference then shows in the report.
            NewReferences set(reference);
            // One MiB against a disk of 64 KiB, on which the few bytes of the old set fit easily.
            // The write itself has to fail, as put_in_place is never called.
            set.write("picture.png", std::string(1 << 20, 'x'));
            out << "written";
        } catch (const std::exception &e) {
            out << e.what();
        }
        out << "\n" << (files_in(reference) == old_set ? "old set" : "other set");
        for (const auto &entry : std::filesystem::directory_iterator(disk))
            out << "\n" << entry.path().filename().string();
        // Closed by hand, since _exit runs no destructors and the buffered report would be lost.
        out.close();
        _exit(0);
    }
    int status;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (exited_with(status, 77))
        GTEST_SKIP() << read_file(report);
    // The message names the file by its place in the reference, wherever the new bytes were being
    // written; the listing then shows the reference as the only entry on the disk.
    EXPECT_EQ(read_file(report), "cannot write " + disk +
                                     "/reference/picture.png: No space left on device\n"
                                     "old set\n"
                                     "reference");
}

// The trace is read by the apitrace that the build found, not by whichever
// comes first in PATH: the calls of one that the fixture reads, and the whole
// of one that it does not.
TEST(Reference, TracesAreDumpedByTheConfiguredApitraceWhateverPathHolds)
{
    TempDir dir;
    const std::string marker = dir.file("other apitrace ran");
    std::ofstream(dir.file("apitrace")) << "#!/bin/sh\ntouch '" << marker << "'\n";
    // A search through PATH passes over a file that is not executable, and the test would then
    // pass without showing anything.
    std::filesystem::permissions(dir.file("apitrace"), std::filesystem::perms::owner_all);
    made::Trace read;
    read.call("glFlush", {}, "");
    read.write(dir.file("read.trace"));
    // Kept as a string, because the pointer from getenv may no longer hold once setenv has changed
    // the variable.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir.path() + ":" + path).c_str(), 1);
    // One trace for each way of reading: the first holds a single glFlush, the second does not
    // exist.
    for (const std::string &trace : {dir.file("read.trace"), dir.file("no such trace")}) {
        try {
            // Whether the dump succeeds does not matter here, and for the missing trace it may
            // well throw. Catching that also makes sure that PATH is put back below for the tests
            // that follow.
            dump_calls(trace, dir, [](std::string &&) {});
        } catch (const std::runtime_error &) {
        }
    }
    setenv("PATH", path.c_str(), 1);
    EXPECT_FALSE(std::filesystem::exists(marker)) << "an apitrace found through PATH ran";
}
