#!/usr/bin/env bash
# The README's triangle drawn in the object function, with docs/growing.md's
# test of its middle: the picture test fails (with its files written) and the
# trace test, while the tests of ending and signals and the new test pass;
# update-references accepts it, after which every test passes; with the
# source put back and the references updated again, they are the skeleton's,
# byte for byte.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
put_skeleton

step "drawing the README's triangle, and docs/growing.md's test of its middle"
insert_after "glTranslatef(object_x, 0.0f, object_z);" "$(readme_triangle)"
doc_block docs/growing.md "## Tests of your own" 1 >"$copy/tests/walkthrough_triangle_test.cpp"
own_test=$(grep -o 'TEST_F(SceneTest, [A-Za-z]*)' "$copy/tests/walkthrough_triangle_test.cpp")
own_test=SceneTest.${own_test#TEST_F(SceneTest, }
own_test=${own_test%)}
build

step "the picture test fails, saying how, and writes what it saw"
expect_picture_test_fails "the triangle" "3 of the 3 chosen frames differ from their reference pictures" \
    "frame 1: " "frame 30: " "frame 120: " "pixels differ, within the " "; the first at (" \
    ": expected (" ", observed (255, 0, 0)" "reference: $copy/tests/reference/picture.png" \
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
run_tests "EscEndsItWithin|EscDown|StopSignal|SignalsIgnored|LostDisplay.*Killed|CrashSignal.*SEGV_RaisedByFrameCode|^$own_test\$" \
    "$work/ending.log" ||
    fail "expected the tests of ending and signals to pass with the triangle" "$work/ending.log"
expect_in "$work/ending.log" "$own_test" "StopSignal" "LostDisplay"

step "update-references accepts the triangle"
accept_as triangle
expect_in "$work/triangle-accept.log" "picture.png: written (" "pass.txt: written" \
    "+glBegin(mode = GL_TRIANGLES)" "References updated."

step "then every test passes"
run_tests '' "$work/all.log" "$long_repetitions" ||
    fail "expected every test to pass after update-references" "$work/all.log"
expect_in "$work/all.log" "100% tests passed" "$own_test"

step "with the source put back and the references updated again, they are the skeleton's"
cp "$skeleton/src/main.cpp" "$main"
accept_as back
expect_skeleton_references "$work/back-accept.log"
step "done"
