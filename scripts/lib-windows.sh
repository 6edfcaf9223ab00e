# The Windows build, shared by the windows and test commands: Allegro 4.4 and
# AllegroGL from the upstream tarball that scripts/windows-allegro.lock names
# and the patches in scripts/windows-patches/, cross-built static with
# MinGW-w64, then scene.exe from the project's own CMakeLists.txt.
# shellcheck shell=bash
# shellcheck disable=SC2034 # the package lists are for the scripts that source this

# MinGW's POSIX threads variant, for std::thread
# (cmake/mingw-w64-x86_64.cmake); zip writes the release the same every time
# (cmake/release-zip.cmake).
windows_packages=(cmake make g++-mingw-w64-x86-64-posix patch zip)
# What the tests under Wine need beyond the Linux ones.
wine_test_packages=(wine wine64 binutils-mingw-w64-x86-64)

# shellcheck disable=SC2154 # $build and $root are lib.sh's, which the scripts source first
windows_build="$build/windows"
allegro_dir="$build/allegro-windows"
allegro_prefix="$allegro_dir/install"
# shellcheck disable=SC2154 # as above
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
allegro_lock="$root/scripts/windows-allegro.lock"

# apt-get or apt-cache on a state of our own under build/: the system's lists,
# caches and sources stay as they are.
private_apt() {
    local apt="$allegro_dir/apt" tool=$1
    shift
    "$tool" -o Dir::State="$apt/state" -o Dir::Cache="$apt/cache" \
        -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/none" "$@"
}

# Source entries for every archive the machine installs from, as apt itself
# sees its configuration (one-line and deb822 files alike).
write_source_entries() {
    # shellcheck disable=SC2016 # apt's format fields, not the shell's
    apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
        'Created-By: Packages' | sort -u | sed 's/^/deb-src /'
}

# What the lock names, as lock_package, lock_version, lock_file and
# lock_sha256.
read_allegro_lock() {
    local key value sum
    while read -r key value sum; do
        case $key in
        package) lock_package=$value ;;
        version) lock_version=$value ;;
        file) lock_file=$value lock_sha256=$sum ;;
        esac
    done < <(grep -v '^#' "$allegro_lock")
}

# The newest version of the source package that the archive has.
newest_allegro_version() {
    private_apt apt-cache showsrc --only-source "$lock_package" 2>/dev/null |
        sed -n 's/^Version: //p' | sort -V | tail -n 1
}

# Where the archive has the locked tarball, from the listing of the locked
# version of the source package or else of its newest: a point release keeps
# the upstream tarball of the version before it. Prints the version, the URI
# and the sha256 that the archive gives for it; fails when it has none.
locate_allegro_tarball() {
    local version listing uri name sum
    for version in "$lock_version" "$(newest_allegro_version)"; do
        listing=$(private_apt apt-get source --print-uris "$lock_package=$version" 2>/dev/null) ||
            continue
        while read -r uri name _ sum; do
            if [[ $name == "$lock_file" ]]; then
                echo "$version ${uri//\'/} ${sum#SHA256:}"
                return
            fi
        done <<<"$listing"
    done
    return 1
}

# The locked upstream tarball in $allegro_dir/download, downloaded unless a
# copy with the locked sha256 is there already; any other stops the build
# with one line that says what to do.
fetch_allegro_tarball() {
    local apt="$allegro_dir/apt" download="$allegro_dir/download"
    local tarball="$download/$lock_file" what="$lock_file ($lock_package $lock_version)"
    local lock_name=${allegro_lock#"$root"/} found version uri sum actual
    if [[ -f $tarball ]]; then
        actual=$(sha256sum "$tarball" | cut -d' ' -f1)
        if [[ $actual == "$lock_sha256" ]]; then
            return
        fi
        echo "scripts/windows: $tarball ($lock_package $lock_version) has sha256 $actual," \
            "not $lock_sha256 as $lock_name says: delete it and run again" >&2
        exit 1
    fi
    rm -rf "$apt"
    mkdir -p "$apt/state/lists/partial" "$apt/cache/archives/partial" "$apt/none" "$download"
    write_source_entries >"$apt/sources.list"
    if [[ ! -s $apt/sources.list ]]; then
        echo "scripts/windows: apt has no archive configured to take $what from:" \
            "put that file in $download/" >&2
        exit 1
    fi
    if ! private_apt apt-get update >"$apt/update.log" 2>&1; then
        echo "scripts/windows: apt-get update of the source entries failed (log: $apt/update.log)," \
            "so $what could not be had: put that file in $download/ or mend apt's sources" >&2
        exit 1
    fi
    if ! found=$(locate_allegro_tarball); then
        local newest
        newest=$(newest_allegro_version)
        echo "scripts/windows: the archive does not have $what (its $lock_package is" \
            "${newest:-missing}): put that file in $download/, or take the archive's upstream" \
            "tarball into $lock_name and check scene.exe with scripts/test -L wine" >&2
        exit 1
    fi
    read -r version uri sum <<<"$found"
    [[ $version == "$lock_version" ]] ||
        echo "Allegro source: $lock_file as in $lock_package $version, the archive's version now"
    if [[ $sum != "$lock_sha256" ]]; then
        echo "scripts/windows: the archive gives $what sha256 $sum, not $lock_sha256 as" \
            "$lock_name says: find out why before taking it into the lock" >&2
        exit 1
    fi
    # apt's own download, with its proxies and its check of the sum.
    if ! /usr/lib/apt/apt-helper download-file "$uri" "$tarball.part" "SHA256:$lock_sha256" \
        >"$apt/download.log" 2>&1; then
        rm -f "$tarball.part"
        echo "scripts/windows: $what could not be downloaded from $uri (log: $apt/download.log):" \
            "put that file in $download/ or try again" >&2
        exit 1
    fi
    # apt's file: method links to the archive's copy rather than copying it.
    cp -L "$tarball.part" "$tarball"
    rm -f "$tarball.part"
}

# The one tree that Allegro is built from, in $allegro_dir/source: the locked
# upstream tarball with the project's patches; prints its sha256, over every
# file's path and contents.
prepare_allegro_source() {
    local patch
    read_allegro_lock
    fetch_allegro_tarball
    rm -rf "$allegro_dir/source"
    mkdir -p "$allegro_dir/source"
    tar -xf "$allegro_dir/download/$lock_file" -C "$allegro_dir/source" --strip-components=1 || {
        echo "scripts/windows: $lock_file does not unpack; delete it from $allegro_dir/download/" >&2
        exit 1
    }
    while read -r patch; do
        patch -d "$allegro_dir/source" -p1 --forward --quiet <"$patch" || {
            echo "scripts/windows: $(basename "$patch") does not apply to $lock_file" >&2
            exit 1
        }
    done < <(allegro_patches)
    echo "Allegro source: $lock_file ($lock_package $lock_version) with" \
        "$(allegro_patches | wc -l) patches of scripts/windows-patches/, tree sha256" \
        "$(allegro_tree_sha256)"
}

allegro_tree_sha256() {
    (cd "$allegro_dir/source" && find . -type f -print0 | LC_ALL=C sort -z |
        xargs -0 sha256sum) | sha256sum | cut -d' ' -f1
}

# The project's patches to Allegro, each starting with a line that says why,
# in the order they apply.
allegro_patches() {
    find "$root/scripts/windows-patches" -name '*.patch' | sort
}

# What the built libraries are made from; a change in any of it rebuilds them.
allegro_recipe() {
    local patches
    mapfile -t patches < <(allegro_patches)
    cat "$toolchain" "$allegro_lock" "${patches[@]}" &&
        declare -f prepare_allegro_source build_allegro
}

build_allegro() {
    rm -rf "$allegro_dir/build" "$allegro_prefix"
    # Static, with AllegroGL and without the other add-ons, the examples,
    # tools, tests and docs.
    cmake -S "$allegro_dir/source" -B "$allegro_dir/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$allegro_prefix" -DSHARED=OFF \
        -DWANT_ALLEGROGL=ON -DWANT_LOADPNG=OFF -DWANT_LOGG=OFF -DWANT_JPGALLEG=OFF \
        -DWANT_EXAMPLES=OFF -DWANT_TOOLS=OFF -DWANT_TESTS=OFF -DWANT_DOCS=OFF &&
        cmake --build "$allegro_dir/build" -j "$(nproc)" &&
        cmake --install "$allegro_dir/build" &&
        mkdir -p "$allegro_prefix/licences" &&
        cp "$allegro_dir/source/docs/txt/license.txt" "$allegro_prefix/licences/Allegro.txt" &&
        cp "$allegro_dir/source/addons/allegrogl/zlib.txt" "$allegro_prefix/licences/AllegroGL.txt"
}

# The notices of what is linked into scene.exe, for the release's licences
# folder (NAME=FILE): Allegro's and AllegroGL's from their source, and the
# copyright files of Debian's MinGW-w64 runtime and GCC, whose libgcc and
# libstdc++ go in under the GCC Runtime Library Exception.
release_notices() {
    local notices=("Allegro.txt=$allegro_prefix/licences/Allegro.txt"
        "AllegroGL.txt=$allegro_prefix/licences/AllegroGL.txt"
        "MinGW-w64.txt=/usr/share/doc/mingw-w64-x86-64-dev/copyright"
        "GCC-runtime.txt=/usr/share/doc/gcc-mingw-w64-base/copyright")
    local IFS=';'
    echo "${notices[*]}"
}

# The commit that the release's source archive holds: HEAD, or with changes
# to the files git tracks, a commit of the work tree made for it (which no
# branch points to), dated as HEAD, in its time zone, so that the same
# changes give the same commit wherever it is made; empty outside a git
# checkout.
release_commit() {
    git -C "$root" rev-parse --git-dir >/dev/null 2>&1 || return 0
    local commit date
    date=$(git -C "$root" log -1 --format='%ct %z')
    commit=$(GIT_AUTHOR_DATE=$date GIT_COMMITTER_DATE=$date git -C "$root" stash create \
        'the release, built with changes not committed')
    if [[ -n $commit ]]; then
        echo "scripts/windows: the work tree has changes not committed; the source archive" \
            "holds them as commit $commit" >&2
        echo "$commit"
    else
        git -C "$root" rev-parse HEAD
    fi
}

# scene-VERSION-source.zip beside the release zip: the source of `commit`,
# with what builds it, in a folder scene-VERSION; and its SHA-256 beside it.
# Files that git does not track are not in it, and are named.
write_source_archive() {
    local commit=$1 zip version untracked
    zip=$(find "$windows_build" -maxdepth 1 -name 'scene-*-win64.zip' | head -n 1)
    version=${zip##*/scene-}
    version=${version%-win64.zip}
    [[ -n $commit ]] || {
        echo "scripts/windows: not a git checkout, so no source archive beside the release" >&2
        return 0
    }
    untracked=$(git -C "$root" ls-files --others --exclude-standard | tr '\n' ' ')
    [[ -z $untracked ]] || echo "scripts/windows: files that git does not track are not in the" \
        "source archive: $untracked" >&2
    git -C "$root" archive --format=zip --prefix="scene-$version/" \
        -o "$windows_build/scene-$version-source.zip" "$commit"
    (cd "$windows_build" && sha256sum "scene-$version-source.zip" >"scene-$version-source.zip.sha256")
}

# Configures a build directory for scene.exe, on the built Allegro; with a
# commit, the one its source archive holds, which README.txt names.
configure_windows() {
    cmake -S "$root" -B "$1" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_FIND_ROOT_PATH="$allegro_prefix" -DCMAKE_BUILD_TYPE=Release \
        -DSCENE_HEADLESS=OFF -DBUILD_TESTING=OFF -DSCENE_BENCH=OFF -DSCENE_TEST_OPENGL32=ON \
        -DSCENE_RELEASE_NOTICES="$(release_notices)" -DSCENE_RELEASE_COMMIT="${2:-}" >/dev/null
}

# Builds $windows_build/scene.exe, and Allegro first unless it is already
# built from the same recipe; then the release zip beside it, and that zip
# unpacked, whose scene.exe is the one the tests run.
build_windows() {
    local stamp="$allegro_prefix/recipe.sha256" recipe
    recipe=$(allegro_recipe | sha256sum | cut -d' ' -f1)
    if [[ ! -f $stamp || $(cat "$stamp") != "$recipe" ]]; then
        mkdir -p "$allegro_dir"
        prepare_allegro_source
        echo "Cross-building Allegro and AllegroGL (log: $allegro_dir/build.log)"
        build_allegro >"$allegro_dir/build.log" 2>&1 || {
            tail -n 30 "$allegro_dir/build.log" >&2
            echo "scripts/windows: the Allegro build failed; its log is $allegro_dir/build.log" >&2
            exit 1
        }
        echo "$recipe" >"$stamp"
    fi
    # CMake keeps the compilers and the libraries that it first found: another
    # toolchain file or another Allegro build needs a new cache.
    local cache_stamp="$windows_build/cache-inputs.sha256" inputs
    inputs=$(cat "$toolchain" "$stamp" | sha256sum | cut -d' ' -f1)
    if [[ ! -f $cache_stamp || $(cat "$cache_stamp") != "$inputs" ]]; then
        rm -rf "$windows_build/CMakeCache.txt" "$windows_build/CMakeFiles"
    fi
    local commit
    commit=$(release_commit)
    configure_windows "$windows_build" "$commit" || return 1
    echo "$inputs" >"$cache_stamp"
    cmake --build "$windows_build" -j "$(nproc)" >/dev/null || return 1
    rm -rf "$windows_build/unpacked" "$windows_build"/scene-*-win64*.zip* \
        "$windows_build"/scene-*-source.zip*
    (cd "$windows_build" && cpack -G ZIP >/dev/null) || return 1
    write_source_archive "$commit" || return 1
    mkdir "$windows_build/unpacked"
    (cd "$windows_build/unpacked" && cmake -E tar xf "$windows_build"/scene-*-win64.zip)
}

# The first error line of a failed build's log. One inside Allegro's headers
# most often comes of a header above them that brings in windows.h, whose
# BITMAP then meets Allegro's: that is said with it.
first_build_error() {
    local first
    first=$(grep -m 1 -E 'error|undefined reference|CMake Error' "$1" || tail -n 1 "$1")
    if [[ $first == "$allegro_prefix/include/"* ]]; then
        first+=" (an error inside Allegro's headers: most often a header that brings in"
        first+=" windows.h, such as <GL/glu.h> or <windows.h>, is included above <allegro.h>"
        first+=" or <alleggl.h>; include Allegro's headers first)"
    fi
    echo "$first"
}

# The same for the test command, whose Linux tests it must not hold up: when
# scene.exe does not build, that leaves no scene.exe and the first error line
# in $windows_build/build-error.txt, which the tests under Wine then fail with.
build_windows_for_tests() {
    local log="$windows_build/build.log" error="$windows_build/build-error.txt" first
    mkdir -p "$windows_build"
    rm -f "$error"
    echo "Cross-building scene.exe for the tests under Wine (log: $log)"
    # In a shell of its own, where a failing step stops the build, as in
    # scripts/windows.
    if bash -euo pipefail -c 'source "$1/scripts/lib.sh" && source "$1/scripts/lib-windows.sh" &&
        build_windows' _ "$root" >"$log" 2>&1; then
        return 0
    fi
    rm -rf "$windows_build/scene.exe" "$windows_build/unpacked"
    first=$(first_build_error "$log")
    echo "$first" >"$error"
    echo "scene.exe did not build; the tests under Wine fail with its first error:" >&2
    echo "  $first" >&2
}
