#!/usr/bin/env bash
# The release zip built twice from the same commit, in two clean build
# directories at different paths, seconds apart, in different time zones and
# under different umasks, on the Allegro that the Windows build made: the same
# bytes both times, and the same as build/windows's own.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"
source "$root/scripts/lib-windows.sh"
if [[ ! -f $allegro_prefix/recipe.sha256 ]]; then
    echo "FAIL: expected Allegro built by the Windows build in $allegro_prefix" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sums=()
for run in first "second one"; do
    dir="$work/$run"
    if [[ $run == first ]]; then zone=UTC mask=022; else zone=Asia/Tokyo mask=002; fi
    (
        umask "$mask"
        export TZ=$zone
        configure_windows "$dir" "$(release_commit 2>/dev/null)" && cmake --build "$dir" --target scene >"$work/build.log" 2>&1 &&
            cd "$dir" && cpack -G ZIP >>"$work/build.log" 2>&1
    ) || {
        cat "$work/build.log" >&2
        echo "FAIL: the $run build of the release did not finish" >&2
        exit 1
    }
    sums+=("$(sha256sum "$dir"/scene-*-win64.zip | cut -d' ' -f1)")
    sleep 1
done
own=$(sha256sum "$windows_build"/scene-*-win64.zip | cut -d' ' -f1)
if [[ "${sums[0]} ${sums[1]}" != "$own $own" ]]; then
    echo "FAIL: expected one SHA-256 for the release of one commit; the two clean builds gave" \
        "${sums[0]} and ${sums[1]}, build/windows has $own" >&2
    exit 1
fi
echo "The release of one commit, built three times: $own"
