#!/usr/bin/env bash
# bench/native64.sh [PROGRAM...]: the reference benchmark (as reference.sh) against a 64-bit build run by
# wine64. Where the kernel cannot start 32-bit programs, set-up runs them through QEMU's emulator and their
# timings say nothing; the 64-bit build runs natively, so it is the yardstick for comparing changes there.
# Its numbers are close to, not the same as, the 32-bit product's. KORVEX_BUILD64 names its build folder
# (default build64); KORVEX_EXE64 skips the build and measures that executable instead.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
reference=${KORVEX_REFERENCE_BENCH:-$top/../shared/bench}
[ -x "$reference/run.sh" ] || { echo "native64.sh: no runner in $reference" >&2; exit 2; }
"$top/scripts/setup.sh"
export KORVEX_BUILD=${KORVEX_BUILD64:-$top/build64}
exe=${KORVEX_EXE64:-$KORVEX_BUILD/korvex.exe}
if [ -z "${KORVEX_EXE64:-}" ]; then
    if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
        if [ "$(id -u)" = 0 ]; then as_root=(); else as_root=(sudo); fi
        "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
            g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev >/dev/null
    fi
    if [ ! -f "$KORVEX_BUILD/build.ninja" ]; then
        cmake -S "$top" -B "$KORVEX_BUILD" -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-x86_64.cmake" >/dev/null
    fi
    cmake --build "$KORVEX_BUILD" --target korvex >/dev/null
fi
source "$top/scripts/wine_env.sh"
korvex_ensure_display
trap korvex_stop_all EXIT
korvex_ensure_prefix
# Debian's wine first starts its 32-bit loader, which hands a 64-bit program over to wine64: emulated, that
# costs half a second of every run. The runner gets wine64 itself under the name it calls.
wine64=/usr/lib/wine/wine64
if [ -x "$wine64" ]; then
    mkdir -p "$KORVEX_BUILD/wine64-shim"
    printf '#!/bin/sh\nexec %s "$@"\n' "$wine64" >"$KORVEX_BUILD/wine64-shim/wine"
    chmod +x "$KORVEX_BUILD/wine64-shim/wine"
    export PATH="$KORVEX_BUILD/wine64-shim:$PATH"
fi
"$reference/run.sh" "$exe" "$@"
