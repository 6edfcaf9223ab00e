#!/usr/bin/env bash
# The release zip of build/windows built again from the same commit, in a
# clean build directory at another path, seconds later, in another time zone
# and under another umask than the test command's (which built
# build/windows's), on the Allegro that the Windows build made: the same
# bytes.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"
source "$root/scripts/lib-windows.sh"
if [[ ! -f $allegro_prefix/recipe.sha256 ]]; then
    echo "FAIL: expected Allegro built by the Windows build in $allegro_prefix" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dir="$work/again at another path"
zone=Asia/Tokyo
[[ $(date +%z) != +0900 ]] || zone=UTC
mask=002
[[ $(umask) != 0002 ]] || mask=022
sleep 1
(
    umask "$mask"
    export TZ=$zone
    configure_windows "$dir" "$(release_commit 2>/dev/null)" && cmake --build "$dir" --target scene >"$work/build.log" 2>&1 &&
        cd "$dir" && cpack -G ZIP >>"$work/build.log" 2>&1
) || {
    cat "$work/build.log" >&2
    echo "FAIL: the clean build of the release did not finish" >&2
    exit 1
}
again=$(sha256sum "$dir"/scene-*-win64.zip | cut -d' ' -f1)
own=$(sha256sum "$windows_build"/scene-*-win64.zip | cut -d' ' -f1)
if [[ $again != "$own" ]]; then
    echo "FAIL: expected one SHA-256 for the release of one commit; build/windows has $own," \
        "the clean build in $zone under umask $mask gave $again" >&2
    exit 1
fi
echo "The release of one commit, built twice: $own"
