#!/usr/bin/env bash
# The path of someone growing the scene, walked on a copy of the project:
# update-references leaves the references of an unchanged program as they
# are; a triangle drawn in the object function fails the picture test (with
# its files written) and the trace test, while the tests of ending and signals
# pass; update-references refuses a program that does not start, ends before
# its first frame or crashes, and accepts the triangle, after which every test
# passes, a new test file among them; with the source put back and the
# references updated again, they are the ones in the project, byte for byte.
# It also refuses a program that reads through a null pointer at frame 300 or
# raises a GL error, naming the frame, the call and the error. Between the two,
# in place of the triangle, a cube with coloured faces turns by the time read
# from std::chrono::steady_clock: the picture test fails naming the frames,
# update-references accepts it without a warning, every test passes twice in
# a row, and a second accept leaves the references as they are. Then, in place
# of the cube, a camera steered by the arrow keys with a key script of its
# own (left held from frame 10 to 39, frame 60 chosen): the picture test fails
# naming frame 60, update-references accepts it under those keys, and the
# tests of pictures and keys pass twice in a row.
# Whatever the scene draws already, the triangle is the one change: magenta,
# above the object's place, unlike the README's example.
# Then three scenes grown the ways that need more than the references: a
# textured quad whose picture is data/checker.bmp, on Xorg and under Wine,
# fails the picture tests until accepted and then passes twice; a scene that
# prints a line each frame on stdout and one of its own on stderr, and one
# that runs a thread, a mutex and std::async, leave the references as they are
# and pass the tests of ending, signals, crashes and Wine twice each. Last,
# 2,000 triangles a frame: the trace test shows the long change by its first
# lines, the whole diff in a file, and after the accept the tests of what the
# scene draws pass.
#
# The copy is built as the test command builds, but without the benchmark;
# with scene.exe only for the steps under Wine.
set -euo pipefail

project=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/scene-walkthrough.XXXXXX")
trap 'rm -rf "$work"' EXIT
copy=$work/scene
mkdir "$copy"
tar -C "$project" --exclude=./build --exclude=./.git -cf - . | tar -C "$copy" -xf -
main=$copy/src/main.cpp
cp "$main" "$work/main.cpp"
accept=$copy/scripts/update-references

fail() {
    echo "walk-through: $1" >&2
    if [[ -n ${2:-} ]]; then
        echo "--- what it printed:" >&2
        tail -n 60 "$2" >&2
    fi
    exit 1
}
step() {
    echo "[$SECONDS s] $*"
}

# Puts `text` on a line of its own after the one line of main.cpp that holds
# `anchor`.
insert_after() {
    local anchor=$1 text=$2
    [[ $(grep -cF -- "$anchor" "$main") == 1 ]] ||
        fail "expected one line with '$anchor' in src/main.cpp"
    anchor=$anchor text=$text awk '{ print } index($0, ENVIRON["anchor"]) { print ENVIRON["text"] }' \
        "$main" >"$work/edited" && mv "$work/edited" "$main"
}

build() {
    (source "$copy/scripts/lib.sh" && build_all ON ON OFF) >"$work/build.log" 2>&1 ||
        fail "the copy does not build" "$work/build.log"
}

# The build, with scene.exe and the tests under Wine (again after an accept,
# which builds without them, as the test command would). Allegro for Windows is
# taken from the project's build when it has one of the same recipe.
build_with_windows() {
    if [[ -f $project/build/allegro-windows/install/recipe.sha256 && ! -d $copy/build/allegro-windows ]]; then
        mkdir -p "$copy/build/allegro-windows"
        cp -a "$project/build/allegro-windows/install" "$copy/build/allegro-windows/"
        # The tarball too, which the test of Allegro's source takes its archives from.
        cp -a "$project/build/allegro-windows/download" "$copy/build/allegro-windows/"
    fi
    (source "$copy/scripts/lib.sh" && build_all ON ON OFF ON) >"$work/build.log" 2>&1 ||
        fail "the copy does not build" "$work/build.log"
    (source "$copy/scripts/lib.sh" && source "$copy/scripts/lib-windows.sh" &&
        build_windows_for_tests) >>"$work/build.log" 2>&1
    [[ ! -s $copy/build/windows/build-error.txt ]] ||
        fail "scene.exe does not build: $(cat "$copy/build/windows/build-error.txt")" "$work/build.log"
}

# Runs the copy's tests with labels matching `labels` (a ctest regex; by
# default those on Xorg and on no server) whose names match `pattern` (a ctest
# regex), but for those that match `skip`, as many at once as the test command
# runs; the output goes to `log`.
run_tests() {
    local pattern=$1 log=$2 skip=${3:-} labels=${4:-'^(xorg|unit)$'} status=0
    (cd "$copy/build" && ctest --output-on-failure -j "$(($(nproc) < 4 ? $(nproc) : 4))" \
        -L "$labels" ${skip:+-E "$skip"} ${pattern:+-R "$pattern"}) >"$log" 2>&1 ||
        status=$?
    # A ctest that was itself killed ends its output with no summary.
    ((status == 0)) || echo "ctest ended with status $status" >>"$log"
    return "$status"
}

expect_in() {
    local log=$1 what
    shift
    for what in "$@"; do
        grep -qF -- "$what" "$log" || fail "expected '$what' in the output" "$log"
    done
}

# The cube: the turning cube of docs/growing.md, under "A scene that moves",
# so that the example there is the one proven here: six faces of their own
# colours, a quarter turn a second about a slanted axis, by the time read from
# the steady clock since the first frame. Its lines between the object's
# translation and glPopMatrix() go in a block of their own, to the right of
# the object's place, so that it is a change whatever the scene draws already.
cube_lines=$(awk '/^## A scene that moves/ { section = 1 }
    section && /^```cpp/ { block = 1; next }
    block && (/^```/ || /glPopMatrix\(\);/) { exit }
    drawing { print }
    block && /glTranslatef\(object_x, 0.0f, object_z\);/ { drawing = 1 }' "$copy/docs/growing.md")
[[ -n $cube_lines ]] ||
    fail "expected the turning cube in docs/growing.md, under 'A scene that moves', between the object's translation and glPopMatrix()"
cube="    {
        glPushMatrix();
        glTranslatef(3.0f, 0.0f, 0.0f);
$cube_lines
        glPopMatrix();
    }"

# Heavy geometry: 2,000 small triangles in rows below the object's place,
# each a call of its own, as a user's first mesh drawn by hand would be.
heavy=$(
    cat <<'EOF'
    {
        constexpr int triangles = 2000, per_row = 100;
        glBegin(GL_TRIANGLES);
        for (int i = 0; i < triangles; ++i) {
            const float x = 3.0f * (i % per_row) / per_row - 1.5f;
            const float y = -2.0f + 0.05f * (i / per_row);
            glColor3f(1.0f, 0.0f, 1.0f);
            glVertex3f(x, y, 0.0f);
            glVertex3f(x + 0.02f, y, 0.0f);
            glVertex3f(x, y + 0.02f, 0.0f);
        }
        glEnd();
    }
EOF
)

references_sum() {
    (cd "$copy/tests/reference" && md5sum ./*)
}

# Accepts a scene whose picture is the project's: update-references says each
# of the given texts, the pictures and start-up calls stay as they were
# (`before`), and the build goes on with scene.exe, which the accept left out.
accept_same_picture() {
    local name=$1 log="$work/$1-accept.log"
    shift
    "$accept" >"$log" 2>&1 || fail "update-references failed" "$log"
    expect_in "$log" "$@"
    [[ $(references_sum) == "$before" ]] ||
        fail "expected the references of the unchanged picture, the project's" "$log"
    build_with_windows
}

step "building the copy in $copy"
build

step "update-references leaves the references of the unchanged program as they are"
before=$(references_sum)
"$accept" >"$work/unchanged.log" 2>&1 || fail "update-references failed" "$work/unchanged.log"
{ [[ $(references_sum) == "$before" ]] && grep -qx "References unchanged." "$work/unchanged.log"; } ||
    fail "the project's references are not what scene presents now (the picture and trace tests say so too); accept them with scripts/update-references first" \
        "$work/unchanged.log"

step "drawing a triangle in the object function, and a test of its middle"
triangle="    glBegin(GL_TRIANGLES);
    glColor3f(1.0f, 0.0f, 1.0f);
    glVertex3f(0.0f, 2.5f, 0.0f);
    glColor3f(1.0f, 0.0f, 1.0f);
    glVertex3f(-0.5f, 1.5f, 0.0f);
    glColor3f(1.0f, 0.0f, 1.0f);
    glVertex3f(0.5f, 1.5f, 0.0f);
    glEnd();"
insert_after "glTranslatef(object_x, 0.0f, object_z);" "$triangle"
cp "$main" "$work/triangle.cpp"
cat >"$copy/tests/walkthrough_triangle_test.cpp" <<'EOF'
// The triangle drawn in the object function.

#include "scene_test.h"

using namespace headless;

TEST_F(SceneTest, WalkThroughTriangleIsMagentaInTheMiddle)
{
    auto scene = start();
    EXPECT_TRUE(pixels_are(server.grab(scene_width, scene_height), {242, 168, 8, 8}, {255, 0, 255}));
    end_with_esc(server, *scene);
}
EOF
build

step "the picture test fails, saying how, and writes what it saw"
if run_tests ShowsTheReferencePicture "$work/picture.log"; then
    fail "expected the picture test to fail with the triangle" "$work/picture.log"
fi
mismatch=$copy/build/tests/mismatch/Display.ShowsTheReferencePictureIn640x480FrameAfterFrame_Xorg
expect_in "$work/picture.log" "3 of the 3 chosen frames differ from their reference pictures" \
    "frame 1: " "frame 30: " "frame 120: " "pixels differ, within the " "; the first at (" \
    ": expected (" ", observed (255, 0, 255)" "reference: $copy/tests/reference/picture.png" \
    "observed:  $mismatch-frame-30-observed.png" "diff:      $mismatch-frame-30-diff.png" \
    "accept them with $accept"
for frame in 1 30 120; do
    for file in "$mismatch-frame-$frame-observed.png" "$mismatch-frame-$frame-diff.png"; do
        [[ -s $file ]] || fail "expected the picture test to write $file" "$work/picture.log"
    done
done

step "the trace test fails with a diff of the pass"
if run_tests 'TraceTest.*NoArguments' "$work/trace.log"; then
    fail "expected the trace test to fail with the triangle" "$work/trace.log"
fi
expect_in "$work/trace.log" "--- $copy/tests/reference/pass.txt" "+++ traced pass 1" \
    " glTranslatef(x = -1.5, y = 0, z = -6)" "+glBegin(mode = GL_TRIANGLES)" "+glEnd()" \
    "accept them with $accept"

step "the tests of ending and signals, and the new test, pass"
run_tests 'EscEndsItWithin|EscDown|StopSignal|SignalsIgnored|LostDisplay.*Killed|CrashSignal.*SEGV_RaisedByFrameCode|WalkThroughTriangle' \
    "$work/ending.log" ||
    fail "expected the tests of ending and signals to pass with the triangle" "$work/ending.log"
expect_in "$work/ending.log" "SceneTest.WalkThroughTriangleIsMagentaInTheMiddle" "StopSignal" \
    "LostDisplay"

step "update-references refuses a program that does not start, ends first or crashes"
refuse() {
    local what=$1 anchor=$2 text=$3 expected=$4
    cp "$work/triangle.cpp" "$main"
    insert_after "#include <cstdio>" "#include <csignal>"
    insert_after "$anchor" "$text"
    if "$accept" >"$work/refused.out" 2>"$work/refused.err"; then
        fail "expected update-references to refuse a program that $what" "$work/refused.out"
    fi
    { [[ $(wc -l <"$work/refused.err") == 1 ]] && grep -q "$expected" "$work/refused.err"; } ||
        fail "expected one line matching '$expected' from update-references for a program that $what" \
            "$work/refused.err"
    [[ $(references_sum) == "$before" ]] ||
        fail "update-references changed the references for a program that $what"
}
refuse "does not start" "    constexpr int width = 640, height = 480;" \
    "    std::fputs(\"scene: stopped\\n\", stderr); return 1;" \
    '^update-references: scene exited with status 1 before presenting a frame; its stderr: scene: stopped; nothing changed$'
refuse "ends before its first frame" "glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);" \
    "    return 0;" \
    '^update-references: scene exited with status 0 before presenting a frame; .*nothing changed$'
refuse "crashes" "    allegro_gl_flip();" \
    "    static int frames = 0; if (++frames == 20) std::raise(SIGKILL);" \
    '^update-references: scene killed by signal 9 .*; nothing changed$'
refuse "reads through a null pointer at frame 300" "glTranslatef(object_x, 0.0f, object_z);" \
    "    static int frames = 0; if (++frames == 300) { volatile int *null = nullptr; (void)*null; }" \
    '^update-references: scene killed by signal 11 (Segmentation fault) in frame 300, after presenting 299 of its 600 frames; its stderr: scene: ended by SIGSEGV (segmentation fault); nothing changed$'
refuse "raises a GL error" "glTranslatef(object_x, 0.0f, object_z);" \
    "    glEnable(GL_TEXTURE_3D + 12345);" \
    '^update-references: scene raised GL_INVALID_ENUM from glEnable(0xb0a8) at frame 1; nothing changed$'
cp "$work/triangle.cpp" "$main"

step "update-references accepts the triangle"
"$accept" >"$work/accept.log" 2>&1 || fail "update-references failed" "$work/accept.log"
expect_in "$work/accept.log" "picture.png: written (" "pass.txt: written" \
    "+glBegin(mode = GL_TRIANGLES)" "References updated."

# On Xorg, and without the long repetitions of crashes, lost displays, fifty
# runs and the long run: they draw nothing of their own, and a sample of them
# passed with the triangle above; nor the tests of the fixture's waits with a
# slowed scene. The project's own run has them all.
step "then every test passes"
run_tests '' "$work/all.log" 'CrashSignal|LostDisplay|FiftyRuns|LongRun|SlowScene|StopsPresenting' ||
    fail "expected every test to pass after update-references" "$work/all.log"
expect_in "$work/all.log" "100% tests passed" "WalkThroughTriangleIsMagentaInTheMiddle"

step "in place of the triangle, a cube with coloured faces, turning by the time that has passed"
cp "$work/main.cpp" "$main"
rm "$copy/tests/walkthrough_triangle_test.cpp"
insert_after "#include <cstdio>" "#include <chrono>"
insert_after "glTranslatef(object_x, 0.0f, object_z);" "$cube"
build

step "the picture test fails, naming the frames that differ"
if run_tests ShowsTheReferencePicture "$work/cube-picture.log"; then
    fail "expected the picture test to fail with the cube" "$work/cube-picture.log"
fi
expect_in "$work/cube-picture.log" "3 of the 3 chosen frames differ from their reference pictures" \
    "frame 1: " "frame 30: " "frame 120: " "observed:  $mismatch-frame-120-observed.png"

step "update-references accepts the turning cube without a warning"
"$accept" >"$work/cube-accept.log" 2>&1 || fail "update-references failed" "$work/cube-accept.log"
expect_in "$work/cube-accept.log" "picture.png: written (" "frame-30.png: written (" \
    "frame-120.png: written (" "pass.txt: written" "+glBegin(mode = GL_QUADS)" \
    "References updated."
if grep -q "warning" "$work/cube-accept.log"; then
    fail "expected no warning from update-references for the turning cube" "$work/cube-accept.log"
fi
cube_references=$(references_sum)

step "then every test passes, twice in a row"
for run in 1 2; do
    run_tests '' "$work/cube-all-$run.log" 'CrashSignal|LostDisplay|FiftyRuns|LongRun|SlowScene|StopsPresenting' ||
        fail "expected every test to pass with the accepted cube (run $run)" "$work/cube-all-$run.log"
    expect_in "$work/cube-all-$run.log" "100% tests passed"
done

step "a second accept leaves every reference as it is"
"$accept" >"$work/cube-again.log" 2>&1 || fail "update-references failed" "$work/cube-again.log"
{ [[ $(references_sum) == "$cube_references" ]] && grep -qx "References unchanged." "$work/cube-again.log"; } ||
    fail "expected the references of the cube unchanged by a second accept" "$work/cube-again.log"

step "in place of the cube, a camera steered by the arrow keys, with a key script of its own"
cp "$work/main.cpp" "$main"
insert_after "glTranslatef(object_x, 0.0f, object_z);" "$triangle"
insert_after "glTranslatef(0.0f, 0.0f, viewer_z);" "    static float steered = 0.0f;
    if (key[KEY_LEFT])
        steered -= 1.0f;
    if (key[KEY_RIGHT])
        steered += 1.0f;
    glRotatef(steered, 0.0f, 1.0f, 0.0f);"
printf '// Left held from frame 10 to frame 39.\n10 down LEFT\n40 up LEFT\n' \
    >"$copy/tests/reference/input.txt"
printf '1 30 60 120\n' >"$copy/tests/reference/frames.txt"
build
keys_tests='Display\.(ShowsTheReferencePicture|KeysOtherThanEsc).*/Xorg|RunWithoutDisplay|RecordedKeys|TraceTest'

step "the picture test fails, naming the frames the keys turned"
if run_tests 'ShowsTheReferencePicture.*/Xorg' "$work/steered-picture.log"; then
    fail "expected the picture test to fail with the steered camera" "$work/steered-picture.log"
fi
expect_in "$work/steered-picture.log" "with the keys of $copy/tests/reference/input.txt played, " \
    "frame 60: " "observed:  $mismatch-frame-60-observed.png"

step "update-references accepts the steered camera under its keys"
"$accept" >"$work/steered-accept.log" 2>&1 ||
    fail "update-references failed" "$work/steered-accept.log"
expect_in "$work/steered-accept.log" "frame-60.png: written (" "References updated."
if grep -q "warning" "$work/steered-accept.log"; then
    fail "expected no warning from update-references for the steered camera" \
        "$work/steered-accept.log"
fi

step "then the tests of pictures and keys pass, twice in a row"
for run in 1 2; do
    run_tests "$keys_tests" "$work/steered-$run.log" ||
        fail "expected the tests of pictures and keys to pass with the accepted steered camera (run $run)" \
            "$work/steered-$run.log"
    expect_in "$work/steered-$run.log" "100% tests passed" "RecordedKeysPlayBackAtTheirFrames" \
        "Display.KeysOtherThanEscChangeNothing/Xorg" "(Skipped)"
done
cp "$project/tests/reference/input.txt" "$project/tests/reference/frames.txt" \
    "$copy/tests/reference/"

step "in place of the cube, a quad textured with data/checker.bmp, loaded as docs/growing.md shows"
cp "$work/main.cpp" "$main"
insert_after "#include <cstdio>" '#include "data_files.h"'
insert_after "glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);" '    BITMAP *checker = load_data_bitmap("checker.bmp");
    if (!checker)
        return 1;
    glBindTexture(GL_TEXTURE_2D, allegro_gl_make_texture(checker));
    destroy_bitmap(checker);
    glEnable(GL_TEXTURE_2D);'
insert_after "glTranslatef(object_x, 0.0f, object_z);" "    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(-1.0f, -1.0f, 0.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(1.0f, -1.0f, 0.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(1.0f, 1.0f, 0.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(-1.0f, 1.0f, 0.0f);
    glEnd();"
build_with_windows

# The tests that a scene with files of its own concerns: its pictures, on
# Xorg and under Wine, the release that carries data/, a Wine crash from the
# release's folder, and the start-up and trace tests.
textured='ShowsTheReferencePicture.*/Xorg|KeysOtherThanEsc.*/Xorg|TraceTest|MakesTheDisplayRequest|WindowsRelease|WindowsBuild|WineRuns|WineCrashTest.*AccessViolation'
step "the picture tests fail, on Xorg and under Wine, until it is accepted"
if run_tests 'ShowsTheReferencePicture.*/Xorg|WineRuns.*NoArguments' "$work/textured-picture.log" '' '^(xorg|unit|wine)$'; then
    fail "expected the picture tests to fail with the textured quad" "$work/textured-picture.log"
fi
expect_in "$work/textured-picture.log" "3 of the 3 chosen frames differ from their reference pictures" \
    "Display.ShowsTheReferencePicture" "WineRuns.ShowTheReferencePicture"
"$accept" >"$work/textured-accept.log" 2>&1 ||
    fail "update-references failed" "$work/textured-accept.log"
expect_in "$work/textured-accept.log" "picture.png: written (" "+glEnable(cap = GL_TEXTURE_2D)" \
    "+glTexCoord2f(s = 0, t = 0)" "References updated."
build_with_windows
for run in 1 2; do
    step "then its tests pass, from the build and from the release's folder under Wine (run $run)"
    run_tests "$textured" "$work/textured-$run.log" '' '^(xorg|unit|wine)$' ||
        fail "expected the textured quad's tests to pass once accepted (run $run)" "$work/textured-$run.log"
    expect_in "$work/textured-$run.log" "100% tests passed" "WineCrashTest" "WindowsRelease"
done

# The tests of what scene says as it ends, each way, on Xorg and under Wine.
ending='EscEndsItWithin.*/Xorg|StopSignal.*/Xorg_INT|CrashSignal.*/Xorg_SEGV_RaisedByFrameCode|LostDisplay.*/Xorg_Killed|ClosedStreams.*/Stdin|WineRuns.*/NoArguments|WineCrashTest.*AccessViolation'
step "in place of the quad, a frame rate printed each frame, and a line of its own on stderr"
cp "$work/main.cpp" "$main"
insert_after "#include <cstdio>" "#include <chrono>"
insert_after "    allegro_gl_flip();" '    static auto last = std::chrono::steady_clock::now();
    const auto now = std::chrono::steady_clock::now();
    std::printf("%.0f frames/s\n", 1.0 / std::chrono::duration<double>(now - last).count());
    std::fflush(stdout);
    last = now;
    static bool said = false;
    if (!said)
        said = std::fputs("the first frame is out\n", stderr) >= 0;'
build_with_windows
accept_same_picture printing "pass.txt: written" "References updated."
for run in 1 2; do
    step "then the tests of its ends pass, its lines let through (run $run)"
    run_tests "$ending" "$work/printing-$run.log" '' '^(xorg|unit|wine)$' ||
        fail "expected the tests of ending to pass with a scene that prints (run $run)" "$work/printing-$run.log"
    expect_in "$work/printing-$run.log" "100% tests passed" "ClosedStreams" "WineRuns"
done

step "in place of the printing, a loader thread joined at exit, a mutex and std::async"
cp "$work/main.cpp" "$main"
insert_after "#include <cstdio>" "#include <future>
#include <mutex>
#include <thread>"
insert_after "glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);" '    std::mutex loaded_lock;
    int loaded = 0;
    std::thread loader([&] {
        std::lock_guard<std::mutex> hold(loaded_lock);
        loaded = 1;
    });
    auto answer = std::async(std::launch::async, [] { return 42; });'
insert_after "} while (!key[KEY_ESC] && !stop_requested());" '    loader.join();
    if (answer.get() != 42 || loaded != 1)
        return 2;'
build_with_windows
accept_same_picture threads "References unchanged."
for run in 1 2; do
    step "then it builds for Windows and the tests of its ends pass (run $run)"
    run_tests "WindowsBuild|$ending" "$work/threads-$run.log" '' '^(xorg|unit|wine)$' ||
        fail "expected the tests of ending to pass with a scene that runs threads (run $run)" "$work/threads-$run.log"
    expect_in "$work/threads-$run.log" "100% tests passed" "WindowsBuild.SceneExeIsCrossBuilt"
done

step "in place of the cube, 2,000 triangles a frame: the trace test shows the long change by its first lines"
cp "$work/main.cpp" "$main"
insert_after "glTranslatef(object_x, 0.0f, object_z);" "$heavy"
build
if run_tests 'TraceTest.*NoArguments' "$work/heavy-trace.log"; then
    fail "expected the trace test to fail with 2,000 triangles" "$work/heavy-trace.log"
fi
heavy_diff=$copy/build/tests/mismatch/TraceTest.FixedStateOnceThenPassesLikeTheReference_NoArguments-pass-1.diff
expect_in "$work/heavy-trace.log" "... the diff goes on: " " added in all; the whole of it is in $heavy_diff"
[[ $(wc -l <"$work/heavy-trace.log") -lt 500 ]] ||
    fail "expected the trace test's output short with 2,000 triangles" "$work/heavy-trace.log"
[[ $(grep -c '^+glVertex3f(' "$heavy_diff") -ge 6000 ]] ||
    fail "expected the whole diff, with its 6,000 vertices, in $heavy_diff" "$work/heavy-trace.log"

step "update-references accepts them, and the tests of what the scene draws pass"
"$accept" >"$work/heavy-accept.log" 2>&1 || fail "update-references failed" "$work/heavy-accept.log"
expect_in "$work/heavy-accept.log" "pass.txt: written" "References updated." \
    "the whole of it is in $copy/build/tests/mismatch/update-references-pass.txt.diff"
run_tests 'ShowsTheReferencePicture.*/Xorg|TraceTest|RunWithoutDisplay|EscEndsItWithin.*/Xorg' \
    "$work/heavy-tests.log" ||
    fail "expected the tests of what the scene draws to pass with 2,000 triangles" "$work/heavy-tests.log"

step "with the source put back and the references updated again, they are the project's"
cp "$work/main.cpp" "$main"
cp "$project/tests/reference/input.txt" "$project/tests/reference/frames.txt" \
    "$copy/tests/reference/"
"$accept" >"$work/back.log" 2>&1 || fail "update-references failed" "$work/back.log"
for file in "$project"/tests/reference/* "$copy"/tests/reference/*; do
    name=${file##*/}
    cmp -s "$project/tests/reference/$name" "$copy/tests/reference/$name" ||
        fail "expected tests/reference/$name as in the project, byte for byte" "$work/back.log"
done
step "done"
