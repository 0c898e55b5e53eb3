# bench/bench_env.sh: sourced by the benchmark runners. Builds korvex.exe, brings up the display, the Wine
# prefix and a wineserver, and starts Wine's services once, so that timed runs count only a script's own
# work. Measures the optimised build; honours KORVEX_BUILD for a separate build folder.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export KORVEX_PGO=${KORVEX_PGO:-1}
"$top/scripts/build.sh" korvex >/dev/null
source "$top/scripts/wine_env.sh"
build=$(korvex_build_dir)
korvex_ensure_display
trap korvex_stop_all EXIT
korvex_ensure_prefix
korvex_start_wineserver

# run_kx SCRIPT [ARGS...]: runs a script with its output as the console sees it.
run_kx() { wine "$build/korvex.exe" /ErrorStdOut /Korvex3ExecuteScript "$@"; }
run_kx "$top/bench/empty.kx3" >/dev/null

# seconds COMMAND...: the wall-clock time of a command, its output dropped.
seconds() {
    local start=$EPOCHREALTIME
    "$@" >/dev/null
    awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }'
}
