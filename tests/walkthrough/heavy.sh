#!/usr/bin/env bash
# 2,000 triangles a frame, each a call of its own, as a user's first mesh drawn
# by hand would be: the trace test shows the long change by its first lines,
# the whole diff in a file, and after the accept the tests of what the scene
# draws pass.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
put_skeleton

step "drawing 2,000 triangles a frame in rows below the object's place"
insert_after "glTranslatef(object_x, 0.0f, object_z);" "$(
    cat <<'CPP'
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
CPP
)"
build

step "the trace test shows the long change by its first lines"
if run_tests 'TraceTest.*NoArguments' "$work/trace.log"; then
    fail "expected the trace test to fail with 2,000 triangles" "$work/trace.log"
fi
diff=$copy/build/tests/mismatch/TraceTest.FixedStateOnceThenPassesLikeTheReference_NoArguments-pass-1.diff
expect_in "$work/trace.log" "... the diff goes on: " " added in all; the whole of it is in $diff"
[[ $(wc -l <"$work/trace.log") -lt 500 ]] ||
    fail "expected the trace test's output short with 2,000 triangles" "$work/trace.log"
[[ $(grep -c '^+glVertex3f(' "$diff") -ge 6000 ]] ||
    fail "expected the whole diff, with its 6,000 vertices, in $diff" "$work/trace.log"

step "update-references accepts them, and the tests of what the scene draws pass"
accept_as heavy
expect_in "$work/heavy-accept.log" "pass.txt: written" "References updated." \
    "the whole of it is in $copy/build/tests/mismatch/update-references-pass.txt.diff"
run_tests 'ShowsTheReferencePicture.*/Xorg|TraceTest|RunWithoutDisplay|EscEndsItWithin.*/Xorg' \
    "$work/tests.log" ||
    fail "expected the tests of what the scene draws to pass with 2,000 triangles" "$work/tests.log"
step "done"
