#!/usr/bin/env bash
# Makes the walk-through's copy: the project as it is, without its build and
# history, with the skeleton in place of the user's program, references and
# files, and of the test files the user added; builds it (with scene.exe when
# asked, `bash prepare.sh DIR windows`) and holds the skeleton to its own
# references: update-references on it must change nothing.
dir=${1:-}
[[ -n $dir ]] && rm -rf "$dir"
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

step "copying the project into $copy, with the skeleton's program"
mkdir "$copy"
tar -C "$project" --exclude=./build --exclude=./.git -cf - . | tar -C "$copy" -xf -
# The harness's own test files are the ones the skeleton names.
for file in "$copy"/tests/*_test.cpp; do
    grep -qxF "${file##*/}" "$skeleton/tests.txt" || rm "$file"
done
put_skeleton

step "building it"
if [[ ${2:-} == windows ]]; then
    build_with_windows
else
    build
fi

step "update-references leaves the skeleton's references as they are"
accept_as skeleton
grep -qx "References unchanged." "$work/skeleton-accept.log" ||
    fail "the skeleton's references (tests/skeleton/reference) are not what it presents; the picture and trace tests of a copy of the project with the skeleton in place say how" \
        "$work/skeleton-accept.log"
expect_skeleton_references "$work/skeleton-accept.log"
step "done"
