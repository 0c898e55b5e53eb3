#!/usr/bin/env bash
# scripts/unit.sh [filter]: builds and runs the unit tests under Wine, optionally with a gtest filter.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh" korvex_tests >/dev/null
exec "$top/scripts/wine-run" "${KORVEX_BUILD:-$top/build}/korvex_tests.exe" ${1:+--gtest_filter=$1}
