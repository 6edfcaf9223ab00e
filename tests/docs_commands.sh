#!/usr/bin/env bash
# What the docs tell a user to type, held against what the scripts do:
#   packages  every package list in docs/building.md is the one in
#             scripts/lib.sh or scripts/lib-windows.sh
#   building  docs/building.md's commands, as written, build scene in a copy
#             of the project (but for apt-get, whose packages are those above
#             and installed by the test command, and build/scene, which is
#             what every test on Xorg runs)
#   windows   docs/windows.md's build on Windows itself, as written but for
#             the paths and the toolchain file of the cross-build: Allegro
#             from the tree that the Windows build patched, then scene.exe
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"
source "$root/scripts/lib-windows.sh"
mode=$1
failures=0
# The commands run as written; how many jobs `cmake --build` runs is CMake's
# to take from the environment, as from a user's shell, and one job would make
# this test the suite's longest by far.
CMAKE_BUILD_PARALLEL_LEVEL=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The lines of the sh blocks of a doc's section: from the heading matching
# `from` to the next heading.
sh_blocks() {
    awk -v from="$2" '!inside && /^#/ { on = $0 ~ from } on && /^ *```/ { inside = !inside; next }
        on && inside' "$1"
}

same_packages() {
    local what=$1 documented expected
    documented=$(tr ' ' '\n' <<<"$2" | grep . | sort | tr '\n' ' ')
    expected=$(tr ' ' '\n' <<<"$3" | grep . | sort | tr '\n' ' ')
    [[ $documented == "$expected" ]] ||
        fail "$what: expected the packages of the scripts, $expected; the docs say $documented"
}

# A table row's packages: the last cell's, without "those, and".
row_packages() {
    grep -F "| \`$1\` |" "$root/docs/building.md" | awk -F'|' '{ print $(NF - 1) }' |
        sed 's/those, and//; s/`//g'
}

case $mode in
packages)
    doc=$root/docs/building.md
    apt_line=$(sh_blocks "$doc" '^# Building by hand' | sed -n '/apt-get install/,/# as root/p' |
        sed 's/.*--no-install-recommends//; s/#.*//; s/\\//g' | tr '\n' ' ')
    same_packages "the apt-get line" "$apt_line" "${build_packages[*]}"
    same_packages SCENE_HEADLESS "$(row_packages SCENE_HEADLESS)" "${headless_packages[*]}"
    same_packages BUILD_TESTING "$(row_packages BUILD_TESTING)" \
        "${test_packages[*]} ${xwayland_packages[*]}"
    same_packages SCENE_WINE_TESTS "$(row_packages SCENE_WINE_TESTS)" "${wine_test_packages[*]}"
    same_packages SCENE_BENCH "$(row_packages SCENE_BENCH)" "${bench_packages[*]}"
    # shellcheck disable=SC2016 # the backquotes are the doc's, not the shell's
    same_packages "the checks" "$(grep -o 'also installs `[^`]*` and `[^`]*`' "$doc" |
        sed 's/also installs//; s/ and / /; s/`//g')" "${check_packages[*]}"
    # shellcheck disable=SC2016 # as above
    same_packages "the compiler cache" "$(grep -o '`[^`]*`, the compiler cache' "$doc" |
        sed 's/, the compiler cache//; s/`//g')" "${cache_packages[*]}"
    ;;
building)
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    tar -C "$root" --exclude=./build --exclude=./.git -cf - . | tar -C "$work" -xf -
    commands=$(sh_blocks "$root/docs/building.md" '^# Building by hand' |
        sed '/apt-get install/,/# as root/d; /^build\/scene$/d')
    # They run as written; under the test command, CMake takes the compiler
    # cache from the environment, as it would take a user's own.
    launcher=$(compiler_launcher "$work")
    cache=()
    [[ -z $launcher ]] ||
        cache=("CMAKE_C_COMPILER_LAUNCHER=$launcher" "CMAKE_CXX_COMPILER_LAUNCHER=$launcher")
    if ! (cd "$work" && env "${cache[@]}" bash -euo pipefail -c "$commands") >"$work/log" 2>&1; then
        tail -n 20 "$work/log" >&2
        fail "docs/building.md's commands, $commands, did not build"
    elif [[ ! -x $work/build/scene ]]; then
        fail "docs/building.md's commands built no build/scene"
    fi
    ;;
windows)
    if [[ ! -d $allegro_dir/source ]]; then
        echo "FAIL: expected Allegro's patched tree in $allegro_dir/source, from the Windows build" >&2
        exit 1
    fi
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir "$work/scene"
    tar -C "$root" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/scene" -xf -
    cp -a "$allegro_dir/source" "$work/allegro-4.4.3.1"
    commands=$(sh_blocks "$root/docs/windows.md" '^## Building on Windows itself' |
        sed -n '/^ *cmake /,/[^\\]$/p' | sed "s|C:/allegro44|$work/allegro44|g; s|^ *||" |
        sed "s|^cmake -S \([^ ]*\)|cmake -S \1 -DCMAKE_TOOLCHAIN_FILE=$toolchain|")
    if ! (cd "$work" && bash -euo pipefail -c "$commands") >"$work/log" 2>&1; then
        tail -n 20 "$work/log" >&2
        fail "docs/windows.md's commands, $commands, did not build"
    elif [[ ! -f $work/build/scene.exe ]]; then
        fail "docs/windows.md's commands built no build/scene.exe"
    fi
    ;;
esac
((failures == 0)) || exit 1
echo "docs: the $mode as the scripts have them"
