#!/usr/bin/env bash
# The quad of docs/growing.md, under "A scene with files of its own", textured
# with data/checker.bmp as the page shows: the picture tests fail on Xorg and
# under Wine until update-references accepts it, and then its tests pass
# twice, from the build and from the release's folder under Wine.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
put_skeleton
files="## A scene with files of its own"

step "growing docs/growing.md's textured quad"
add_doc_includes docs/growing.md "$files"
insert_after "glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);" \
    "$(doc_block docs/growing.md "$files" 1)"
insert_after "glTranslatef(object_x, 0.0f, object_z);" "$(doc_block docs/growing.md "$files" 2)"
build_with_windows

step "the picture tests fail, on Xorg and under Wine, until it is accepted"
if run_tests 'ShowsTheReferencePicture.*/Xorg|WineRuns.*NoArguments' "$work/picture.log" '' \
    '^(xorg|unit|wine)$'; then
    fail "expected the picture tests to fail with the textured quad" "$work/picture.log"
fi
expect_in "$work/picture.log" "3 of the 3 chosen frames differ from their reference pictures" \
    "Display.ShowsTheReferencePicture" "WineRuns.ShowTheReferencePicture"
accept_as textured
expect_in "$work/textured-accept.log" "picture.png: written (" "+glEnable(cap = GL_TEXTURE_2D)" \
    "+glTexCoord2f(s = 0, t = 0)" "References updated."
build_with_windows

# The tests that a scene with files of its own concerns: its pictures, on
# Xorg and under Wine, the release that carries data/, a Wine crash from the
# release's folder, and the start-up and trace tests.
textured="ShowsTheReferencePicture.*/Xorg|KeysOtherThanEsc.*/Xorg|TraceTest|MakesTheDisplayRequest|WindowsRelease|$windows_build|WineRuns|WineCrashTest.*AccessViolation"
for run in 1 2; do
    step "then its tests pass, from the build and from the release's folder under Wine (run $run of 2)"
    run_tests "$textured" "$work/textured-$run.log" '' '^(xorg|unit|wine)$' ||
        fail "expected the textured quad's tests to pass once accepted (run $run)" "$work/textured-$run.log"
    expect_in "$work/textured-$run.log" "100% tests passed" "WineCrashTest" "WindowsRelease"
done
step "done"
