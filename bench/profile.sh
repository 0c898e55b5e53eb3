#!/usr/bin/env bash
# bench/profile.sh SCRIPT [N]: samples korvex.exe running SCRIPT under Wine with perf and prints the N
# (default 30) busiest functions of the executable and of the system libraries. perf cannot read the
# Windows executable's symbols, so the samples' addresses are looked up in its symbol table here.
set -euo pipefail
source "$(dirname "$0")/bench_env.sh"
script=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
data=$(mktemp /tmp/korvex_profile.XXXXXX)
trap 'rm -f "$data"; korvex_stop_all' EXIT
perf record -q -e cpu-clock -F 4000 -o "$data" -- \
    wine "$build/korvex.exe" /ErrorStdOut /Korvex3ExecuteScript "$script" >/dev/null
python3 "$top/bench/symbolize.py" "$build/korvex.exe" "$data" "${2:-30}"
