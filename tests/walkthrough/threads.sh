#!/usr/bin/env bash
# A scene that runs a loader thread joined at exit, a mutex and std::async: it
# leaves the references as they are, builds for Windows, and the tests of its
# ends pass on Xorg and under Wine, twice.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
put_skeleton

step "a loader thread joined at exit, a mutex and std::async"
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
    step "then it builds for Windows and the tests of its ends pass (run $run of 2)"
    run_tests "$windows_build|$ending" "$work/threads-$run.log" '' '^(xorg|unit|wine)$' ||
        fail "expected the tests of ending to pass with a scene that runs threads (run $run)" "$work/threads-$run.log"
    expect_in "$work/threads-$run.log" "100% tests passed" "WindowsBuild.SceneExeIsCrossBuilt"
done
step "done"
