#!/usr/bin/env bash
# bench/reference.sh [PROGRAM...]: the reference interpreter benchmark (the same programs in Korvex,
# Python 3 and Lua 5.4, each printing one checksum) run against this build, in this project's Wine prefix,
# followed by the start-up of an empty Win32 program built with the same toolchain. The reference
# programs and their runner live in KORVEX_REFERENCE_BENCH (default: ../shared/bench beside the project).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
export KORVEX_PGO=${KORVEX_PGO:-1}
export KORVEX_BUILD=${KORVEX_BUILD:-$top/build}
build=$KORVEX_BUILD/release
[ "$KORVEX_PGO" = 1 ] || build=$KORVEX_BUILD
reference=${KORVEX_REFERENCE_BENCH:-$top/../shared/bench}
[ -x "$reference/run.sh" ] || { echo "reference.sh: no runner in $reference" >&2; exit 2; }
"$top/scripts/setup.sh"
# The timed build is the shipped one, with a profile made from the current sources.
changed=$(find "$top/src" "$top/scripts/train" -newer "$build/profile/complete" -print -quit 2>/dev/null ||
    true)
if [ -n "$changed" ]; then
    export KORVEX_TRAIN=1
fi
"$top/scripts/build.sh" korvex empty_win32 >/dev/null
source "$top/scripts/wine_env.sh"
korvex_ensure_display
trap korvex_stop_all EXIT  # the runner leaves a wineserver whose desktop belongs to this display
korvex_ensure_prefix  # the runner starts its own wineserver in this prefix
status=0
"$reference/run.sh" "$build/korvex.exe" "$@" || status=$?
median_of_runs() {
    local times=() i start
    wine "$@" >/dev/null 2>&1
    for i in 1 2 3 4 5; do
        start=$EPOCHREALTIME
        wine "$@" >/dev/null 2>&1
        times+=("$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }')")
    done
    printf '%s\n' "${times[@]}" | sort -g | sed -n 3p
}
echo
windowed=$(median_of_runs "$build/empty_win32.exe")
bare=$(median_of_runs "$build/empty_win32.exe" bare)
echo "start-up yardsticks (median of 5): empty windowed Win32 program $windowed s, bare Win32 process $bare s"
exit $status
