#!/usr/bin/env bash
# scripts/build.sh [target...]: configures (once) and builds everything.
#
# Two builds, in two folders:
# - the development build (the default) in build/: -O1 -g without link-time optimisation and with
#   RT_ASSERT on, quick to rebuild, for daily work;
# - with KORVEX_PGO=1, the optimised build in build/release: what ships, what CI tests (scripts/test.sh)
#   and what bench/ measures. It is optimised with the profile of a training run: an instrumented
#   korvex.exe (in build/release/pgo) runs the programs in scripts/train under Wine, and the compiler then
#   lays out the interpreter for the paths scripts really take. The profile is made when the folder has
#   none, or again with KORVEX_TRAIN=1 (after larger changes: a profile older than the sources only costs
#   speed where they changed).
# KORVEX_PGO=0 asks for the development build, also of the scripts that default to the optimised one
# (scripts/test.sh, ./korvex, bench/).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVEX_BUILD:-$top/build}
release=$build/release
profile=$release/profile
toolchain=$top/cmake/mingw-i686.cmake
# Builds that start at the same time (two ./korvex runs, a test run) go one after the other. flock holds
# the lock itself and passes it to nobody: a wineserver of the training run would keep it.
if [ -z "${KORVEX_BUILD_LOCKED:-}" ]; then
    mkdir -p "$build"
    KORVEX_BUILD_LOCKED=1 exec flock -o "$build/.build.lock" "$0" "$@"
fi

# configure DIR NAME=VALUE...: configures DIR once, and again when its cache holds another value for a NAME.
configure() {
    local dir=$1 setting stale=
    shift
    local defines=()
    for setting in "$@"; do defines+=("-D$setting"); done
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" "${defines[@]}" >/dev/null
        return
    fi
    for setting in "$@"; do
        grep -qxF "$setting" "$dir/CMakeCache.txt" || stale=1
    done
    if [ -n "$stale" ]; then cmake "$dir" "${defines[@]}" >/dev/null; fi
}

# Runs each training program with the instrumented build; every run adds its counts to the profile.
run_training() {
    local exe=$1 script out status try
    # shellcheck source=scripts/wine_env.sh
    source "$top/scripts/wine_env.sh"
    korvex_ensure_display || return 1
    korvex_ensure_prefix
    korvex_start_wineserver
    status=0
    for script in "$top"/scripts/train/*.kx3; do
        # A failed start of Wine itself is retried; a program that runs and fails stops the build.
        for try in 1 2 3; do
            if out=$(cd "$top/scripts/train" && timeout 600 wine "$exe" /ErrorStdOut /Korvex3ExecuteScript \
                "$script" </dev/null 2>/dev/null); then
                break
            fi
            if [ "$try" = 3 ] || [ -n "$out" ]; then
                echo "build.sh: training program $(basename "$script") failed:" >&2
                printf '%s\n' "$out" >&2
                status=1
                break
            fi
            sleep 1
        done
        [ $status = 0 ] || break
    done
    # The server and the display go with the training unless other runs use them.
    korvex_stop_all
    return $status
}

if [ "${KORVEX_PGO:-0}" != 1 ]; then
    dir=$build
    configure "$dir" CMAKE_BUILD_TYPE:STRING=Development KORVEX_PROFILE_USE:PATH=
else
    dir=$release
    if [ ! -f "$profile/complete" ] || [ "${KORVEX_TRAIN:-0}" = 1 ]; then
        echo "build.sh: building the instrumented run-time and training it (once per build folder)" >&2
        rm -rf "$profile"
        configure "$release/pgo" CMAKE_BUILD_TYPE:STRING=Release KORVEX_PROFILE_GENERATE:PATH="$profile"
        cmake --build "$release/pgo" --target korvex
        if ! run_training "$release/pgo/korvex.exe"; then
            echo "build.sh: the training run failed (KORVEX_PGO=0 builds the development build)" >&2
            exit 1
        fi
        if ! compgen -G "$profile/*.gcda" >/dev/null; then
            echo "build.sh: the training run wrote no profile into $profile" >&2
            exit 1
        fi
        touch "$profile/complete"
        # Everything compiled with the old profile (or none) is compiled again.
        if [ -f "$release/build.ninja" ]; then cmake --build "$release" --target clean >/dev/null; fi
    fi
    configure "$release" CMAKE_BUILD_TYPE:STRING=Release KORVEX_PROFILE_USE:PATH="$profile"
fi
if [ $# -gt 0 ]; then
    cmake --build "$dir" --target "$@"
else
    cmake --build "$dir"
fi
