#!/usr/bin/env bash
# The whole test run on a fresh machine: install what is missing, build from
# scratch, run every test. Ends with CTest's summary line.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QH_BUILD_DIR:-$root/build}
jobs=$(nproc 2>/dev/null || echo 4)

"$root/scripts/setup.sh" || exit 1
rm -rf "$build"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Debug >/dev/null || exit 1
cmake --build "$build" -j"$jobs" || exit 1
log="$build/ctest.log"
ctest --test-dir "$build" -j"$jobs" --output-on-failure 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
grep -E '^[0-9]+% tests passed' "$log" | tail -n 1
exit "$status"
