# The Windows build, shared by the windows and test commands: Allegro 4.4 and
# AllegroGL from Debian's source package, cross-built static with MinGW-w64,
# then scene.exe from the project's own CMakeLists.txt.
# shellcheck shell=bash
# shellcheck disable=SC2034 # the package lists are for the scripts that source this

# dpkg-dev brings dpkg-source and patch. MinGW's POSIX threads variant, for
# std::thread (cmake/mingw-w64-x86_64.cmake).
windows_packages=(cmake make g++-mingw-w64-x86-64-posix dpkg-dev)
# What the tests under Wine need beyond the Linux ones.
wine_test_packages=(wine wine64 binutils-mingw-w64-x86-64)

# shellcheck disable=SC2154 # $build and $root are lib.sh's, which the scripts source first
windows_build="$build/windows"
allegro_dir="$build/allegro-windows"
allegro_prefix="$allegro_dir/install"
# shellcheck disable=SC2154 # as above
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
allegro_source_package=allegro4.4

# apt-get on a state of our own under build/: the system's lists, caches and
# sources stay as they are.
private_apt() {
    local apt="$allegro_dir/apt"
    apt-get -o Dir::State="$apt/state" -o Dir::Cache="$apt/cache" \
        -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/none" "$@"
}

# Source entries for every archive the machine installs from, as apt itself
# sees its configuration (one-line and deb822 files alike).
write_source_entries() {
    # shellcheck disable=SC2016 # apt's format fields, not the shell's
    apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
        'Created-By: Packages' | sort -u | sed 's/^/deb-src /'
}

# The sha256 that the .dsc file gives for `file`.
dsc_sha256() {
    local dsc=$1 file=$2
    sed -n '/^Checksums-Sha256:/,/^[^ ]/p' "$dsc" | awk -v f="$file" '$3 == f { print $1 }'
}

# Downloads the source package and unpacks it into $allegro_dir/source, with
# Debian's patches when their tarball can be had, or else the upstream tarball
# alone; every file is checked against the .dsc.
fetch_allegro_source() {
    local apt="$allegro_dir/apt" download="$allegro_dir/download"
    rm -rf "$apt" "$download" "$allegro_dir/source"
    mkdir -p "$apt/state/lists/partial" "$apt/cache/archives/partial" "$apt/none" "$download"
    write_source_entries >"$apt/sources.list"
    if [[ ! -s $apt/sources.list ]]; then
        echo "scripts/windows: apt has no archive configured to take sources from" >&2
        exit 1
    fi
    private_apt update >"$apt/update.log" 2>&1 || {
        cat "$apt/update.log" >&2
        echo "scripts/windows: apt-get update of the source entries failed" >&2
        exit 1
    }
    # A missing Debian patch tarball is not fatal: the upstream one serves.
    (cd "$download" && private_apt source --download-only "$allegro_source_package") \
        >"$apt/source.log" 2>&1 || true
    local dsc
    dsc=$(find "$download" -name "${allegro_source_package}_*.dsc" | head -n 1)
    if [[ -z $dsc ]]; then
        cat "$apt/source.log" >&2
        echo "scripts/windows: could not download the $allegro_source_package source package" >&2
        exit 1
    fi
    # dpkg-source checks every file against the .dsc before it unpacks.
    if dpkg-source -x "$dsc" "$allegro_dir/source" >"$apt/extract.log" 2>&1; then
        echo "Allegro source: $(basename "$dsc") with Debian's patches"
        return
    fi
    rm -rf "$allegro_dir/source"
    local orig expected actual
    orig=$(find "$download" -name "${allegro_source_package}_*.orig.tar.*" | head -n 1)
    [[ -n $orig ]] || {
        cat "$apt/source.log" >&2
        echo "scripts/windows: neither the Debian nor the upstream tarball could be had" >&2
        exit 1
    }
    expected=$(dsc_sha256 "$dsc" "$(basename "$orig")")
    actual=$(sha256sum "$orig" | cut -d' ' -f1)
    if [[ -z $expected || $expected != "$actual" ]]; then
        echo "scripts/windows: $(basename "$orig") has sha256 $actual;" \
            "$(basename "$dsc") says ${expected:-nothing}" >&2
        exit 1
    fi
    mkdir -p "$allegro_dir/source"
    tar -xf "$orig" -C "$allegro_dir/source" --strip-components=1
    echo "Allegro source: $(basename "$orig") (sha256 checked against $(basename "$dsc"))," \
        "without Debian's patches: their tarball could not be fetched"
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
    cat "$toolchain" "${patches[@]}" && declare -f build_allegro
}

build_allegro() {
    local patch
    while read -r patch; do
        echo "Applying $(basename "$patch")"
        patch -d "$allegro_dir/source" -p1 --forward <"$patch" || return 1
    done < <(allegro_patches)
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
# branch points to); empty outside a git checkout.
release_commit() {
    git -C "$root" rev-parse --git-dir >/dev/null 2>&1 || return 0
    local commit
    commit=$(git -C "$root" stash create 'the release, built with changes not committed')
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

# Builds $windows_build/scene.exe, and Allegro first unless it is already
# built from the same recipe; then the release zip beside it, and that zip
# unpacked, whose scene.exe is the one the tests run.
build_windows() {
    local stamp="$allegro_prefix/recipe.sha256" recipe
    recipe=$(allegro_recipe | sha256sum | cut -d' ' -f1)
    if [[ ! -f $stamp || $(cat "$stamp") != "$recipe" ]]; then
        fetch_allegro_source
        echo "Cross-building Allegro and AllegroGL (log: $allegro_dir/build.log)"
        mkdir -p "$allegro_dir"
        build_allegro >"$allegro_dir/build.log" 2>&1 || {
            tail -n 30 "$allegro_dir/build.log" >&2
            echo "scripts/windows: the Allegro build failed; its log is $allegro_dir/build.log" >&2
            exit 1
        }
        echo "$recipe" >"$stamp"
    fi
    # CMake keeps the compilers that it first found: another toolchain file
    # needs a new cache.
    local toolchain_stamp="$windows_build/toolchain.sha256" toolchain_sum
    toolchain_sum=$(sha256sum "$toolchain" | cut -d' ' -f1)
    if [[ ! -f $toolchain_stamp || $(cat "$toolchain_stamp") != "$toolchain_sum" ]]; then
        rm -rf "$windows_build/CMakeCache.txt" "$windows_build/CMakeFiles"
    fi
    local commit
    commit=$(release_commit)
    cmake -S "$root" -B "$windows_build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_FIND_ROOT_PATH="$allegro_prefix" -DCMAKE_BUILD_TYPE=Release \
        -DSCENE_HEADLESS=OFF -DBUILD_TESTING=OFF -DSCENE_BENCH=OFF -DSCENE_TEST_OPENGL32=ON \
        -DSCENE_RELEASE_NOTICES="$(release_notices)" -DSCENE_RELEASE_COMMIT="$commit" \
        >/dev/null || return 1
    echo "$toolchain_sum" >"$toolchain_stamp"
    cmake --build "$windows_build" -j "$(nproc)" >/dev/null || return 1
    rm -rf "$windows_build/unpacked" "$windows_build"/scene-*-win64*.zip* \
        "$windows_build"/scene-*-source.zip*
    (cd "$windows_build" && cpack -G ZIP >/dev/null) || return 1
    write_source_archive "$commit" || return 1
    mkdir "$windows_build/unpacked"
    (cd "$windows_build/unpacked" && cmake -E tar xf "$windows_build"/scene-*-win64.zip)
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
    first=$(grep -m 1 -E 'error|undefined reference|CMake Error' "$log" || tail -n 1 "$log")
    echo "$first" >"$error"
    echo "scene.exe did not build; the tests under Wine fail with its first error:" >&2
    echo "  $first" >&2
}
