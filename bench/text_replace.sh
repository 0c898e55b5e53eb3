#!/usr/bin/env bash
# bench/text_replace.sh: times bench/regex_replace.kx3 and bench/string_replace.kx3 under Wine against
# their Python versions and checks that both print the same line. The empty script's time is shown
# too, so the start-up of the run-time can be subtracted.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVEX_BUILD:-$top/build}
"$top/scripts/build.sh" korvex >/dev/null
source "$top/scripts/wine_env.sh"
korvex_ensure_display
trap korvex_stop_all EXIT
korvex_ensure_prefix
korvex_start_wineserver
run_kx() { wine "$build/korvex.exe" /ErrorStdOut /Korvex3ExecuteScript "$top/bench/$1.kx3" | tr -d '\r'; }
run_kx empty >/dev/null  # the first start brings up Wine's services
seconds() {  # the wall-clock time of a command, its output dropped
    local start=$EPOCHREALTIME
    "$@" >/dev/null
    awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }'
}
echo "start-up (empty script): $(seconds run_kx empty) s"
status=0
for name in regex_replace string_replace; do
    kx=$(run_kx "$name")
    py=$(python3 "$top/bench/$name.py")
    check=ok
    [ "$kx" = "$py" ] || { check="MISMATCH: korvex printed '$kx', python '$py'"; status=1; }
    kxTime=$(seconds run_kx "$name")
    pyTime=$(seconds python3 "$top/bench/$name.py")
    echo "$name: korvex $kxTime s, python $pyTime s, $check"
done
exit $status
