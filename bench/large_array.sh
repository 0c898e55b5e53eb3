#!/usr/bin/env bash
# bench/large_array.sh: time and peak resident memory of bench/large_array.kx3 under Wine. The array's
# element block is allocated zero-filled and only touched pages count, so both stay small.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh" korvex >/dev/null
source "$top/scripts/wine_env.sh"
korvex_ensure_display
trap korvex_stop_all EXIT
korvex_ensure_prefix
korvex_start_wineserver
# A first run starts the Wine services, so that the measured run counts only the script's own work.
wine "$top/build/korvex.exe" /ErrorStdOut /Korvex3ExecuteScript "$top/bench/empty.kx3" >/dev/null
/usr/bin/time -f "wall %e s, peak resident %M KB" \
    wine "$top/build/korvex.exe" /ErrorStdOut /Korvex3ExecuteScript "$top/bench/large_array.kx3"
/usr/bin/time -f "baseline: wall %e s, peak resident %M KB" \
    wine "$top/build/korvex.exe" /ErrorStdOut /Korvex3ExecuteScript "$top/bench/empty.kx3"
