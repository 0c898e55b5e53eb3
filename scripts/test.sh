#!/usr/bin/env bash
# scripts/test.sh [ctest args]: the whole test run on a fresh machine: install, build, find or start
# the prefix's display and wineserver, run every unit and script test with CTest, and at the end stop
# the server and display unless other runs (./korvex, another test run) still use them. It tests the
# optimised build, as CI does; KORVEX_PGO=0 tests the development build instead (see scripts/build.sh).
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
export KORVEX_PGO=${KORVEX_PGO:-1}
"$top/scripts/setup.sh" || exit 1
"$top/scripts/build.sh" || exit 1
source "$top/scripts/wine_env.sh"
korvex_ensure_display || exit 1
trap korvex_stop_all EXIT
korvex_ensure_prefix
korvex_start_wineserver
cd "$(korvex_build_dir)" && ctest --output-on-failure -j2 "$@"
