#!/usr/bin/env bash
# bench/large_array.sh: time and peak resident memory of bench/large_array.kx3 under Wine. The array's
# element block is allocated zero-filled and only touched pages count, so both stay small.
set -euo pipefail
source "$(dirname "$0")/bench_env.sh"
/usr/bin/time -f "wall %e s, peak resident %M KB" \
    wine "$build/korvex.exe" /ErrorStdOut /Korvex3ExecuteScript "$top/bench/large_array.kx3"
/usr/bin/time -f "baseline: wall %e s, peak resident %M KB" \
    wine "$build/korvex.exe" /ErrorStdOut /Korvex3ExecuteScript "$top/bench/empty.kx3"
