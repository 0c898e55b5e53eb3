#!/usr/bin/env bash
# bench/instructions.sh SCRIPT [N]: the instructions the 64-bit build (see native64.sh) executes running
# SCRIPT, counted by callgrind, and the N (default 25) functions of korvex.exe that execute the most of
# them themselves. Counts repeat exactly from run to run, so they show what a change saves where wall-clock
# timings on a shared machine vary by 10-20%. Start-up is in every count: compare two sizes of the same
# work (fib(20) and fib(25), say) to get the cost per step. Needs valgrind; builds like native64.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: bench/instructions.sh SCRIPT [N]" >&2; exit 2; }
script=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
command -v valgrind >/dev/null || { echo "instructions.sh: valgrind is needed" >&2; exit 2; }
export KORVEX_BUILD=${KORVEX_BUILD64:-$top/build64}
exe=${KORVEX_EXE64:-$KORVEX_BUILD/korvex.exe}
if [ -z "${KORVEX_EXE64:-}" ]; then
    [ -f "$KORVEX_BUILD/build.ninja" ] ||
        cmake -S "$top" -B "$KORVEX_BUILD" -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-x86_64.cmake" >/dev/null
    cmake --build "$KORVEX_BUILD" --target korvex >/dev/null
fi
source "$top/scripts/wine_env.sh"
korvex_ensure_display
korvex_ensure_prefix
korvex_start_wineserver
out=$(mktemp -d /tmp/korvex_instructions.XXXXXX)
trap 'rm -rf "$out"; korvex_stop_all' EXIT
wine64=/usr/lib/wine/wine64
# A first run brings up the desktop process, so that the counted run is the script's alone.
"$wine64" "$exe" /ErrorStdOut /Korvex3ExecuteScript "$top/bench/empty.kx3" >/dev/null
# wine64 re-executes itself through its preloader: the children must be followed.
valgrind --tool=callgrind --trace-children=yes --callgrind-out-file="$out/cg.%p" \
    "$wine64" "$exe" /ErrorStdOut /Korvex3ExecuteScript "$script" >"$out/stdout" 2>"$out/stderr"
head -c 200 "$out/stdout"
python3 "$top/bench/callgrind_functions.py" "$exe" "${2:-25}" "$out"/cg.*
