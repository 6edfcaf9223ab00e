#!/usr/bin/env bash
# The turning cube of docs/growing.md, under "A scene that moves", as it is
# there: six faces of their own colours, a quarter turn a second about a
# slanted axis, by the time read from the steady clock since the first frame.
# The picture test fails naming the frames, update-references accepts it
# without a warning, every test passes, and a second accept leaves the
# references as they are. It runs twice, on two copies side by side, so that
# a test that fails now and then with a grown scene shows.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
put_skeleton
moves="## A scene that moves"

step "growing docs/growing.md's turning cube"
add_doc_includes docs/growing.md "$moves"
insert_after "glTranslatef(object_x, 0.0f, object_z);" "$(object_lines docs/growing.md "$moves" 1)"
build

step "the picture test fails, naming the frames that differ"
expect_picture_test_fails "the cube" "3 of the 3 chosen frames differ from their reference pictures" \
    "frame 1: " "frame 30: " "frame 120: " "observed:  $mismatch-frame-120-observed.png"

step "update-references accepts the turning cube without a warning"
accept_as cube
expect_in "$work/cube-accept.log" "picture.png: written (" "frame-30.png: written (" \
    "frame-120.png: written (" "pass.txt: written" "+glBegin(mode = GL_QUADS)" \
    "References updated."
if grep -q "warning" "$work/cube-accept.log"; then
    fail "expected no warning from update-references for the turning cube" "$work/cube-accept.log"
fi
accepted=$(references_sum)

step "then every test passes"
run_tests '' "$work/all.log" "$long_repetitions" ||
    fail "expected every test to pass with the accepted cube" "$work/all.log"
expect_in "$work/all.log" "100% tests passed"

step "a second accept leaves every reference as it is"
accept_as again
{ [[ $(references_sum) == "$accepted" ]] && grep -qx "References unchanged." "$work/again-accept.log"; } ||
    fail "expected the references of the cube unchanged by a second accept" "$work/again-accept.log"
step "done"
