# What the steps of the walk-through share: each is a test of its own, run as
# `bash STEP.sh DIR`, on the copy of the project that Walkthrough.Prepare made
# in DIR/scene. The copy holds the skeleton of tests/skeleton/ in place of the
# user's program, references and files, so the steps hold the harness and
# never the user's scene. A step puts the skeleton back before it grows its
# own scene, so that it runs alone as well as after any other; the steps on
# one copy take it in turn.
# shellcheck shell=bash
# shellcheck disable=SC2034 # the patterns are for the steps that source this
set -euo pipefail

project=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
skeleton=$project/tests/skeleton
[[ $# -ge 1 ]] || {
    echo "usage: bash ${0##*/} DIR (the walk-through's copy is DIR/scene)" >&2
    exit 2
}
copy=$1/scene
main=$copy/src/main.cpp
accept=$copy/scripts/update-references
# What the step printed and ran, kept until its next run.
work=$1/$(basename "$0" .sh)
rm -rf "$work"
mkdir -p "$work"

fail() {
    echo "walk-through: $1" >&2
    if [[ -n ${2:-} ]]; then
        echo "--- what it printed ($2):" >&2
        tail -n 60 "$2" >&2
    fi
    exit 1
}
step() {
    echo "[$SECONDS s] $*"
}

# The skeleton's program, references and files in the copy, and none of the
# tests that a step added.
put_skeleton() {
    rm -rf "$copy/src"
    cp -r "$skeleton/src" "$copy/src"
    rm -rf "$copy/tests/reference" "$copy/data"
    cp -r "$skeleton/reference" "$copy/tests/reference"
    cp -r "$skeleton/data" "$copy/data"
    rm -f "$copy"/tests/walkthrough_*_test.cpp
}

# Puts `text` after (`after`) or in place of (`instead`) the one line of
# main.cpp that holds `anchor`.
edit_line() {
    local how=$1 anchor=$2 text=$3
    [[ $(grep -cF -- "$anchor" "$main") == 1 ]] ||
        fail "expected one line with '$anchor' in src/main.cpp"
    how=$how anchor=$anchor text=$text awk 'index($0, ENVIRON["anchor"]) {
            if (ENVIRON["how"] == "after") print
            print ENVIRON["text"]
            next
        }
        { print }' "$main" >"$work/edited" && mv "$work/edited" "$main"
}
insert_after() {
    edit_line after "$@"
}
replace_line() {
    edit_line instead "$@"
}

# The `n`th C++ block (from 1) of the section of the page `doc` (relative to
# the project) under the heading line `heading`, up to the next heading.
doc_block() {
    local doc=$1 heading=$2 n=$3 lines
    lines=$(heading=$heading n=$n awk '
        $0 == ENVIRON["heading"] { section = 1; next }
        section && /^```/ { fenced = !fenced }
        section && !fenced && /^#+ / { exit }
        section && /^```cpp/ { block++; inside = block == ENVIRON["n"] + 0; next }
        inside && /^```/ { exit }
        inside { print }' "$project/$doc")
    [[ -n $lines ]] || fail "expected C++ block $n under '$heading' in $doc"
    printf '%s\n' "$lines"
}

# The includes that the prose of that section names (`#include <chrono>`),
# each put after the skeleton's own.
add_doc_includes() {
    local doc=$1 heading=$2 include
    # shellcheck disable=SC2016 # the backquotes are the page's, not a command
    heading=$heading awk '
        $0 == ENVIRON["heading"] { section = 1; next }
        section && /^```/ { fenced = !fenced; next }
        section && !fenced && /^#+ / { exit }
        section && !fenced { print }' "$project/$doc" |
        grep -o '`#include [^`]*`' | tr -d '`' | while IFS= read -r include; do
        insert_after "#include <cstdio>" "$include"
    done
}

# The lines of such a block between the object's translation and
# glPopMatrix(): the drawing of the object.
object_lines() {
    local lines
    lines=$(doc_block "$@" | awk '/glPopMatrix\(\);/ { exit }
        drawing { print }
        /glTranslatef\(object_x, 0.0f, object_z\);/ { drawing = 1 }')
    [[ -n $lines ]] ||
        fail "expected the object's drawing between its translation and glPopMatrix() in C++ block $3 under '$2' in $1"
    printf '%s\n' "$lines"
}

# The README's red triangle, the first thing a user grows; docs/growing.md's
# steps start from it.
readme_triangle() {
    object_lines README.md "## Growing the scene" 1
}

# The copies build side by side, up to six at once, each on a third of the
# cores: two suites at once, each with six copies compiling on every core, ran
# out of 23 GB of memory.
cores=$(nproc)
export SCENE_BUILD_JOBS=$((cores / 3 < 2 ? 2 : cores / 3))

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
# regex), but for those that match `skip`; the output goes to `out`. A pattern
# that matches no test fails it. Half as many at once as the test command
# runs: the run around this one, and the other copies' runs, share the
# machine, but most of the run around is over by the time the steps run theirs.
run_tests() {
    local pattern=$1 out=$2 skip=${3:-} labels=${4:-'^(xorg|unit)$'} status=0 jobs
    jobs=$(source "$copy/scripts/lib.sh" && test_jobs)
    jobs=$((jobs / 2 < 2 ? 2 : jobs / 2))
    (cd "$copy/build" && ctest --output-on-failure --no-tests=error -j "$jobs" -L "$labels" \
        ${skip:+-E "$skip"} ${pattern:+-R "$pattern"}) >"$out" 2>&1 ||
        status=$?
    # A ctest that was itself killed ends its output with no summary.
    ((status == 0)) || echo "ctest ended with status $status" >>"$out"
    return "$status"
}

# Where the picture test on Xorg writes what it saw.
mismatch=$copy/build/tests/mismatch/Display.ShowsTheReferencePictureIn640x480FrameAfterFrame_Xorg

# The picture test on Xorg fails with the scene grown as `what` says, saying
# each of the given texts; its output in $work/picture.log.
expect_picture_test_fails() {
    local what=$1
    shift
    if run_tests 'ShowsTheReferencePicture.*/Xorg' "$work/picture.log"; then
        fail "expected the picture test to fail with $what" "$work/picture.log"
    fi
    expect_in "$work/picture.log" "$@"
}

# The tests that draw nothing of their own and repeat a case many times, or
# wait on a slowed scene: a sample of them runs with each grown scene, and the
# project's own run has them all.
long_repetitions='CrashSignal|LostDisplay|FiftyRuns|LongRun|SlowScene|StopsPresenting'

expect_in() {
    local log=$1 what
    shift
    for what in "$@"; do
        grep -qF -- "$what" "$log" || fail "expected '$what' in the output" "$log"
    done
}

references_sum() {
    (cd "$copy/tests/reference" && md5sum ./*)
}

# update-references on the copy, which must succeed; its output in
# $work/NAME-accept.log, which the step's checks then read.
accept_as() {
    local log="$work/$1-accept.log"
    "$accept" >"$log" 2>&1 || fail "update-references failed" "$log"
}

# The references are the skeleton's, byte for byte.
expect_skeleton_references() {
    local file name
    for file in "$skeleton"/reference/* "$copy"/tests/reference/*; do
        name=${file##*/}
        cmp -s "$skeleton/reference/$name" "$copy/tests/reference/$name" ||
            fail "expected tests/reference/$name as the skeleton's, byte for byte" "${1:-}"
    done
}

# Grows the README's triangle and accepts it, as docs/growing.md's steps
# assume.
grow_readme_triangle() {
    insert_after "glTranslatef(object_x, 0.0f, object_z);" "$(readme_triangle)"
    accept_as readme-triangle
    expect_in "$work/readme-triangle-accept.log" "References updated."
}

# The tests of the scene.exe that a grown scene cross-builds: that it builds,
# and with no DLL beyond Windows' own (the release's build and the harness's
# own builds are held by the project's run).
windows_build='WindowsBuild\.(SceneExeIsCrossBuilt|IsOneConsoleExecutableNeedingOnlyWindowsOwnDlls)$'

# The tests of what scene says as it ends, each way, on Xorg and under Wine:
# for the scenes that draw what the skeleton draws and do more.
ending='EscEndsItWithin.*/Xorg|StopSignal.*/Xorg_INT|CrashSignal.*/Xorg_SEGV_RaisedByFrameCode|LostDisplay.*/Xorg_Killed|ClosedStreams.*/Stdin|WineRuns.*/NoArguments|WineCrashTest.*AccessViolation'

# Accepts a scene whose picture is the skeleton's: update-references says each
# of the given texts and the references stay the skeleton's; the build goes on
# with scene.exe, which the accept left out.
accept_same_picture() {
    local name=$1
    shift
    accept_as "$name"
    expect_in "$work/$name-accept.log" "$@"
    expect_skeleton_references "$work/$name-accept.log"
    build_with_windows
}
