#!/usr/bin/env bash
# scripts/unit.sh [filter]: builds and runs the unit tests under Wine, optionally with a gtest filter, in
# the development build (KORVEX_PGO=1: the optimised one).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh" korvex_tests >/dev/null
source "$top/scripts/wine_env.sh"
exec "$top/scripts/wine-run" "$(korvex_build_dir)/korvex_tests.exe" ${1:+--gtest_filter=$1}
