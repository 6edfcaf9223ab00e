#!/usr/bin/env bash
# Allegro's source for the Windows build, taken from small archives of our own
# that differ as real ones do from day to day: Debian's patch tarball served
# or not, a point release of the package, a copy already downloaded, all give
# the one tree; a new upstream tarball, a listing or a download whose sha256
# is not the lock's, each stop the build with one line that names the file and
# the version. Its argument: the directory where the Windows build keeps the
# tarball it downloaded.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"
source "$root/scripts/lib-windows.sh"
downloaded=$1
read_allegro_lock
tarball=$downloaded/$lock_file
if [[ ! -f $tarball ]]; then
    echo "FAIL: expected $tarball, from the Windows build, to take the archives' tarball from" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# A Sources stanza for a package with these files, each in the archive or not.
stanza() {
    local version=$1 file
    shift
    printf 'Package: %s\nVersion: %s\nDirectory: .\nChecksums-Sha256:\n' "$lock_package" "$version"
    for file; do
        printf ' %s %s %s\n' "$(sha256sum "$file" | cut -d' ' -f1)" "$(stat -c %s "$file")" \
            "$(basename "$file")"
    done
    echo
}

# Debian's patch tarball, as far as it matters here: a patch that would change
# the tree if it were ever applied.
debian_tarball() {
    local dir=$work/debian-tarball
    mkdir -p "$dir/debian/patches" "$dir/debian/source"
    echo '3.0 (quilt)' >"$dir/debian/source/format"
    printf -- '--- /dev/null\n+++ b/debian-was-here\n@@ -0,0 +1 @@\n+set(ADDON_LINKAGE SHARED)\n' \
        >"$dir/debian/patches/shared.patch"
    echo shared.patch >"$dir/debian/patches/series"
    tar -cJf "$1" -C "$dir" debian
}

# An archive in $work/NAME with a Sources index of the given stanzas; files
# to serve are copied in first by the caller.
index() {
    local name=$1
    shift
    mkdir -p "$work/$name/archive"
    printf '%s' "$@" >"$work/$name/archive/Sources"
}

# Takes the source from archive NAME, with DOWNLOADED (a file or nothing)
# already in the download directory; sets out, err, status and tree.
take() {
    local name=$1 copy=${2:-}
    local dir=$work/$name/allegro
    mkdir -p "$dir/download"
    [[ -z $copy ]] || cp "$copy" "$dir/download/$lock_file"
    status=0
    (
        allegro_dir=$dir
        write_source_entries() {
            [[ ! -d $work/$name/archive ]] || echo "deb-src [trusted=yes] file:$work/$name/archive ./"
        }
        prepare_allegro_source
    ) >"$work/$name/out" 2>"$work/$name/err" || status=$?
    out=$(cat "$work/$name/out") err=$(cat "$work/$name/err")
    tree=
    if ((status == 0)); then
        tree=$(allegro_dir=$dir allegro_tree_sha256)
    fi
}

orig=$work/$lock_file
cp "$tarball" "$orig"
dsc=$work/${lock_package}_$lock_version.dsc
debian=$work/${lock_package}_$lock_version.debian.tar.xz
debian_tarball "$debian"
printf 'Format: 3.0 (quilt)\nSource: %s\nVersion: %s\n' "$lock_package" "$lock_version" >"$dsc"

# The same tree from every archive that has the locked tarball.
index served "$(stanza "$lock_version" "$dsc" "$orig" "$debian")"
cp "$dsc" "$orig" "$debian" "$work/served/archive/"
index unserved "$(stanza "$lock_version" "$dsc" "$orig" "$debian")"
cp "$dsc" "$orig" "$work/unserved/archive/"
index point-release "$(stanza "$lock_version+deb12u1" "$dsc" "$orig" "$debian")"
cp "$orig" "$work/point-release/archive/"
take served
expected=$tree
if ((status != 0)) || [[ -z $expected ]]; then
    fail "the archive with every file served: expected the tree, got status $status: $err"
fi
for case in point-release unserved offline; do
    if [[ $case == offline ]]; then
        take offline "$orig"
    else
        take "$case"
    fi
    if ((status != 0)) || [[ $tree != "$expected" ]]; then
        fail "$case: expected tree $expected as from the archive with every file, got" \
            "${tree:-none} (status $status): $err"
    fi
    if [[ $case == point-release && $out != *"as in $lock_package $lock_version+deb12u1"* ]]; then
        fail "point-release: expected a line naming the version taken, got: $out"
    fi
done
if [[ $out != *"$lock_file ($lock_package $lock_version)"*"tree sha256 $expected"* ]]; then
    fail "expected the source line to name $lock_file, $lock_version and the tree; got: $out"
fi

# Each way of not having the locked tarball: one line on stderr, with the
# file, the version and what to do.
other=$work/other/${lock_package}_4.4.3.2.orig.tar.gz
mkdir -p "$work/other"
cp "$orig" "$other"
echo changed >>"$other"
index new-upstream "$(stanza 4.4.3.2-1 "$other")"
cp "$other" "$work/new-upstream/archive/"
# The listing gives the locked name with another tarball's sum.
cp "$other" "$work/$lock_file.changed"
mkdir -p "$work/changed-listing/archive"
cp "$other" "$work/changed-listing/archive/$lock_file"
index changed-listing "$(stanza "$lock_version" "$work/changed-listing/archive/$lock_file")"
# The listing gives the lock's sum; the file served is another.
index changed-file "$(stanza "$lock_version" "$orig")"
cp "$other" "$work/changed-file/archive/$lock_file"
index missing "$(stanza "$lock_version" "$orig")"
while read -r case copy hint; do
    take "$case" "${copy/-/}"
    lines=$(grep -c . <<<"$err" || true)
    if ((status != 1 || lines != 1)) || [[ $err != *"$lock_file"*"$lock_version"*"$hint"* ]]; then
        fail "$case: expected status 1 and one line naming $lock_file, $lock_version and" \
            "'$hint', got status $status and $lines lines: $err"
    fi
done <<EOT
new-upstream - 4.4.3.2-1): put that file in
changed-listing - find out why
changed-file - could not be downloaded
missing - put that file in
corrupt-copy $work/$lock_file.changed delete it and run again
EOT
((failures == 0)) || exit 1
echo "One tree, $expected, from every archive with $lock_file; one line for each without"
