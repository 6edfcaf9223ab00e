#!/usr/bin/env bash
# The camera of docs/growing.md, under "A scene that answers keys", steered by
# the arrow keys, with the key script and the chosen frame that the page gives
# it, grown after the README's triangle as the page's steps are: the picture
# test fails naming the frames the keys turned and not the first,
# update-references accepts it under those keys, and the tests of pictures and
# keys pass twice in a row.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
put_skeleton
answers="## A scene that answers keys"

step "growing the README's triangle, accepted"
grow_readme_triangle

step "steering the camera by the arrow keys, with the key script of docs/growing.md"
replace_line "constexpr float pitch = 0.0f, yaw = 0.0f, roll = 0.0f;" \
    "$(doc_block docs/growing.md "$answers" 1)"
# The page's prose gives the script's lines and the frame to choose.
prose=$(awk -v heading="$answers" '$0 == heading { section = 1; next }
    section && /^## / { exit } section { print }' "$project/docs/growing.md" | tr '\n' ' ')
# shellcheck disable=SC2016 # the backquotes are the page's, not a command
script=$(grep -oE '`[0-9]+ (down|up) [A-Z0-9_]+`' <<<"$prose" | tr -d '`')
chosen=$(grep -oE 'frame [0-9]+ among the chosen' <<<"$prose" | grep -oE '[0-9]+')
[[ -n $script && -n $chosen ]] ||
    fail "expected the key script's lines and a frame 'among the chosen' under '$answers' in docs/growing.md"
printf '// The keys of docs/growing.md.\n%s\n' "$script" >"$copy/tests/reference/input.txt"
frames=$(grep -v '^//' "$skeleton/reference/frames.txt")
{
    grep '^//' "$skeleton/reference/frames.txt"
    tr ' ' '\n' <<<"$frames $chosen" | sort -n | tr '\n' ' ' | sed 's/ $/\n/'
} >"$copy/tests/reference/frames.txt"
build
keys_tests='Display\.(ShowsTheReferencePicture|KeysOtherThanEsc).*/Xorg|RunWithoutDisplay|RecordedKeys|TraceTest'

step "the picture test fails, naming the frames the keys turned"
expect_picture_test_fails "the steered camera" "with the keys of $copy/tests/reference/input.txt played, " \
    "frame $chosen: " "observed:  $mismatch-frame-$chosen-observed.png"
if grep -qF "frame 1: " "$work/picture.log"; then
    fail "expected frame 1, drawn before the first key, to match its reference" "$work/picture.log"
fi

step "update-references accepts the steered camera under its keys"
accept_as steered
expect_in "$work/steered-accept.log" "frame-$chosen.png: written (" "References updated."
if grep -q "warning" "$work/steered-accept.log"; then
    fail "expected no warning from update-references for the steered camera" \
        "$work/steered-accept.log"
fi

for run in 1 2; do
    step "then the tests of pictures and keys pass (run $run of 2 in a row)"
    run_tests "$keys_tests" "$work/steered-$run.log" ||
        fail "expected the tests of pictures and keys to pass with the accepted steered camera (run $run)" \
            "$work/steered-$run.log"
    expect_in "$work/steered-$run.log" "100% tests passed" "RecordedKeysPlayBackAtTheirFrames" \
        "Display.KeysOtherThanEscChangeNothing/Xorg" "(Skipped)"
done
step "done"
