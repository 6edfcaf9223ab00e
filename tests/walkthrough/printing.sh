#!/usr/bin/env bash
# A scene that prints a frame rate each frame on stdout and a line of its own
# on stderr: it leaves the references as they are, and the tests of its ends,
# on Xorg and under Wine, let its lines through, twice.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
put_skeleton

step "printing a frame rate each frame, and a line of its own on stderr"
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
accept_same_picture printing "References unchanged."
for run in 1 2; do
    step "then the tests of its ends pass, its lines let through (run $run of 2)"
    run_tests "$ending" "$work/printing-$run.log" '' '^(xorg|unit|wine)$' ||
        fail "expected the tests of ending to pass with a scene that prints (run $run)" "$work/printing-$run.log"
    expect_in "$work/printing-$run.log" "100% tests passed" "ClosedStreams" "WineRuns"
done
step "done"
