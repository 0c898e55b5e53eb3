#!/usr/bin/env bash
# bench/pipe_read.sh: a child's 100 MB of standard output (every byte value, in random order) read by a
# loop of STDOUTREAD under Wine, and by Python's subprocess natively; checks both byte for byte against
# the file and prints the times. Honours KORVEX_BUILD for a separate build folder.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVEX_BUILD:-$top/build}
"$top/scripts/build.sh" korvex >/dev/null
source "$top/scripts/wine_env.sh"
korvex_ensure_display
trap 'rm -f "$data"; korvex_stop_all' EXIT
korvex_ensure_prefix
korvex_start_wineserver
data=$(mktemp /tmp/korvex_pipe_read.XXXXXX)
head -c $((100 * 1024 * 1024)) /dev/urandom >"$data"
want=$(sha256sum <"$data" | cut -d' ' -f1)
winpath="Z:${data//\//\\}"
wine "$build/korvex.exe" /ErrorStdOut /Korvex3ExecuteScript "$top/bench/empty.kx3" >/dev/null  # Wine's services
seconds_and_hash() {
    local start=$EPOCHREALTIME hash
    hash=$("$@" 2>/dev/null | sha256sum | cut -d' ' -f1)
    awk -v a="$start" -v b="$EPOCHREALTIME" -v h="$hash" -v w="$want" \
        'BEGIN { printf "%.2f s, %s", b - a, (h == w ? "byte-exact" : "MISMATCH") }'
}
echo "korvex (STDOUTREAD loop under Wine): $(seconds_and_hash wine "$build/korvex.exe" /ErrorStdOut \
    /Korvex3ExecuteScript "$top/bench/pipe_read.kx3" "$winpath")"
echo "python (subprocess, native):         $(seconds_and_hash python3 "$top/bench/pipe_read.py" "$data")"
