#!/usr/bin/env bash
# bench/files.sh: times bench/file_lines.kx3 and bench/dir_copy.kx3 under Wine against their Python
# versions and checks that both print the same line. The empty script's time is shown too, so the
# start-up of the run-time can be subtracted. Honours KORVEX_BUILD for a separate build folder.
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
seconds() { local start=$EPOCHREALTIME; "$@" >/dev/null; awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }'; }
echo "start-up (empty script): $(seconds run_kx empty) s"
status=0
for name in file_lines dir_copy; do
    kx=$(run_kx "$name")
    py=$(python3 "$top/bench/$name.py")
    check=ok
    [ "$kx" = "$py" ] || { check="MISMATCH: korvex printed '$kx', python '$py'"; status=1; }
    echo "$name: korvex $(seconds run_kx "$name") s, python $(seconds python3 "$top/bench/$name.py") s, $check"
done
exit $status
