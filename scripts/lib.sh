# Shared by the run and test commands: Debian packages, the checks and the
# build.
# shellcheck shell=bash
# shellcheck disable=SC2034 # the package lists are for the scripts that source this

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"

build_packages=(cmake make g++ pkg-config liballegro4-dev liballeggl4-dev libgl-dev
    libglu1-mesa-dev libx11-dev libx11-xcb-dev libxxf86vm-dev)
# The headless X server, with Mesa's GL, and what its tools are built from.
headless_packages=(xserver-xorg-core xserver-xorg-video-dummy libgl1-mesa-dri
    libxtst-dev libxrandr-dev libxau-dev libpng-dev)
test_packages=(libgtest-dev xvfb apitrace apitrace-tracers)
# The Wayland compositors with XWayland that the tests also run scene under
# (weston-screenshooter comes with weston; mutter wants a session bus).
xwayland_packages=(weston mutter xwayland dbus-daemon)
# The benchmark's peers and its chart; the tests run it once, briefly.
bench_packages=(libsdl2-dev libglfw3-dev gnuplot-nox)
# The format and shell checks.
check_packages=(clang-format shellcheck)
# The compiler cache of the test command's builds (compiler_launcher, below).
cache_packages=(ccache)

# For the run command: whether $DISPLAY names an X server that answers on its
# socket: a local one of the user's own or the system's (root's), or one on
# the host that $DISPLAY names. Another user's socket may be any program.
display_usable() {
    [[ -n ${DISPLAY:-} ]] || return 1
    local host=${DISPLAY%%:*} number=${DISPLAY##*:}
    number=${number%%.*}
    [[ $number =~ ^[0-9]+$ ]] || return 1
    if [[ -z $host || $host == unix ]]; then
        local socket=/tmp/.X11-unix/X$number owner
        [[ -S $socket ]] || return 1
        owner=$(stat -c %u -- "$socket") || return 1
        if ((owner != EUID && owner != 0)); then
            echo "scripts/run: the socket of display :$number, $socket, belongs to another" \
                "user ($(stat -c %U -- "$socket")); not using it" >&2
            return 1
        fi
    else
        # The host goes in as an argument: a part of $DISPLAY is never run.
        # shellcheck disable=SC2016
        timeout 2 bash -c 'exec 3<>"/dev/tcp/$1/$2"' display "$host" "$((6000 + number))" \
            2>/dev/null
    fi
}

# apt-get install as need_packages runs it, with its output added to $log: the
# status lines that it writes among the others give a line for each fifth of
# the download and of the installation.
apt_install() {
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
        -o APT::Status-Fd=1 "$@" 2>&1 | tee -a "$log" |
        awk -F: '$1 == "dlstatus" || $1 == "pmstatus" {
            stage = $1 == "dlstatus" ? "downloading" : "installing"
            if (stage != last) { last = stage; mark = 0 }
            if ($3 + 0 >= mark) {
                printf "  %s: %d%%\n", stage, $3; fflush()
                mark = int($3 / 20) * 20 + 20
            }
        }'
}

# Installs whichever of the given packages are missing: as root, or through
# sudo; otherwise prints the apt-get line to run and stops.
need_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$p")
    done
    ((${#missing[@]})) || return 0
    local sudo=()
    if ((EUID != 0)); then
        if command -v sudo >/dev/null; then
            sudo=(sudo)
        else
            echo "Missing Debian packages; as root, run:" >&2
            echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
            exit 1
        fi
    fi
    echo "Installing Debian packages: ${missing[*]}"
    echo "This may take a minute or two."
    local log
    log=$(mktemp)
    echo "  updating the package lists"
    if ! { "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update >"$log" 2>&1 &&
        apt_install "${missing[@]}"; }; then
        tail -n 30 "$log" >&2
        echo "apt-get failed; its whole output is in $log" >&2
        exit 1
    fi
    rm -f "$log"
}

# The compiler launcher (CMake's CMAKE_<LANG>_COMPILER_LAUNCHER) of a Linux
# build of the project in `tree`: ccache on the cache that
# $SCENE_COMPILER_CACHE names, or none when that is unset. The test command
# sets it to build/ccache, so that a fresh checkout starts cold and nothing
# outside it is written, and the copies of the project that its tests build
# share it: ccache gives the compiler the paths under `tree` relative to it,
# so that a copy elsewhere reuses what the project's own build compiled, and
# makes them whole again in the compiler's messages. A failed compile is never
# kept. The Windows build takes none: what it compiles goes into the release,
# whose symbols would then name the files otherwise than a clean build's.
compiler_launcher() {
    local tree=$1 cache=${SCENE_COMPILER_CACHE:-}
    [[ -n $cache ]] || return 0
    local launcher=(env "CCACHE_DIR=$cache" "CCACHE_TEMPDIR=$cache/tmp" CCACHE_MAXSIZE=500M
        "CCACHE_BASEDIR=$tree" CCACHE_ABSSTDERR=true ccache)
    local IFS=';'
    echo "${launcher[*]}"
}

# Configures and builds scene, with the headless tools, the tests and the
# benchmark when asked for (ON or OFF each): they need the packages above.
# The steps are chained, so that it stops at the first that fails wherever it
# is called: under `if` or `||` set -e does not hold inside a function. It
# compiles on every core, or on SCENE_BUILD_JOBS.
build_all() {
    local headless=$1 tests=$2 bench=$3 wine=${4:-OFF} launcher
    launcher=$(compiler_launcher "$root")
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSCENE_HEADLESS="$headless" \
        -DBUILD_TESTING="$tests" -DSCENE_WINE_TESTS="$wine" -DSCENE_BENCH="$bench" \
        -DCMAKE_C_COMPILER_LAUNCHER="$launcher" -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" \
        >/dev/null && cmake --build "$build" -j "${SCENE_BUILD_JOBS:-$(nproc)}"
}

# How many tests run at once, following the machine: four for every five
# cores, since a test keeps about one busy for most of its time (scene draws
# through llvmpipe beside a server of its own, and waits as often); on an idle
# 15-core machine 8 at once took the suite 73-77 s, 12 took 53 s and 15 took
# 54 s, each test then slower; and no more than the memory available holds,
# allowing about 600 MB a test (room for a Wine session); at least two.
test_jobs() {
    local cores memory_mb by_cores by_memory
    cores=$(nproc)
    memory_mb=$(awk '$1 == "MemAvailable:" { print int($2 / 1024) }' /proc/meminfo)
    by_cores=$((cores * 4 / 5))
    by_memory=$((${memory_mb:-1200} / 600))
    local jobs=$((by_cores < by_memory ? by_cores : by_memory))
    echo $((jobs < 2 ? 2 : jobs))
}

# The format check, clang-format with the root .clang-format over every C++
# file, the shell check, shellcheck over every script (the lock beside them
# is not one), and no merge's markers left in any file; says what each found
# and fails if any found anything.
check_sources() {
    local cpp=() shell=() file status=0
    mapfile -t cpp < <(find "$root/src" "$root/nets" "$root/files" "$root/tests" "$root/bench" -type f \
        \( -name '*.cpp' -o -name '*.h' \) | sort)
    for file in "$root"/scripts/* "$root"/tests/*.sh "$root"/tests/*/*.sh "$root/.ci/run"; do
        [[ -f $file && $file != *.lock ]] && shell+=("$file")
    done
    # Both a few files a process, on every core: shellcheck reads each
    # script's sourced libraries again, near a second a script.
    local jobs
    jobs=$(nproc)
    if ! printf '%s\0' "${cpp[@]}" | xargs -0 -n 8 -P "$jobs" clang-format --dry-run -Werror; then
        echo "format check: the C++ files above differ from .clang-format; clang-format -i them" >&2
        status=1
    fi
    if ! printf '%s\0' "${shell[@]}" | xargs -0 -n 2 -P "$jobs" shellcheck; then
        echo "shell check: shellcheck found the faults above" >&2
        status=1
    fi
    # A merge's markers left in any file, the docs' too.
    if grep -rnE --exclude-dir=build --exclude-dir=.git '^(<<<<<<<|>>>>>>>) ' "$root"; then
        echo "merge check: the lines above are a merge's conflict markers" >&2
        status=1
    fi
    return "$status"
}
