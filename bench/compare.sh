#!/usr/bin/env bash
# bench/compare.sh [NAME...]: runs bench/NAME.kx3 under Wine and bench/NAME.py natively, checks that both
# print the same line and prints both times (default: every NAME that has both files). The empty
# script's time is shown first, so the start-up of the run-time can be subtracted.
set -euo pipefail
source "$(dirname "$0")/bench_env.sh"
if [ $# -eq 0 ]; then
    set --
    for py in "$top"/bench/*.py; do
        name=$(basename "$py" .py)
        [ -f "$top/bench/$name.kx3" ] && [ "$name" != pipe_read ] && set -- "$@" "$name"
    done
fi
echo "start-up (empty script): $(seconds run_kx "$top/bench/empty.kx3") s"
status=0
for name in "$@"; do
    kx=$(run_kx "$top/bench/$name.kx3" | tr -d '\r')
    py=$(python3 "$top/bench/$name.py")
    check=ok
    [ "$kx" = "$py" ] || { check="MISMATCH: korvex printed '$kx', python '$py'"; status=1; }
    kx_s=$(seconds run_kx "$top/bench/$name.kx3")
    py_s=$(seconds python3 "$top/bench/$name.py")
    echo "$name: korvex $kx_s s, python $py_s s, $check"
done
exit $status
