#!/usr/bin/env bash
# bench/pipe_read.sh: a child's 100 MB of standard output (every byte value, in random order) read by a
# loop of STDOUTREAD under Wine, and by Python's subprocess natively; checks both byte for byte against
# the file and prints the times.
set -euo pipefail
source "$(dirname "$0")/bench_env.sh"
data=$(mktemp /tmp/korvex_pipe_read.XXXXXX)
trap 'rm -f "$data"; korvex_stop_all' EXIT
head -c $((100 * 1024 * 1024)) /dev/urandom >"$data"
want=$(sha256sum <"$data" | cut -d' ' -f1)
winpath="Z:${data//\//\\}"
seconds_and_hash() {
    local start=$EPOCHREALTIME hash
    hash=$("$@" 2>/dev/null | sha256sum | cut -d' ' -f1)
    awk -v a="$start" -v b="$EPOCHREALTIME" -v h="$hash" -v w="$want" \
        'BEGIN { printf "%.2f s, %s", b - a, (h == w ? "byte-exact" : "MISMATCH") }'
}
echo "korvex (STDOUTREAD loop under Wine): $(seconds_and_hash run_kx "$top/bench/pipe_read.kx3" "$winpath")"
echo "python (subprocess, native):         $(seconds_and_hash python3 "$top/bench/pipe_read.py" "$data")"
