#!/usr/bin/env bash
# The whole test run on a fresh machine: install what is missing, build from
# scratch, run every test. Ends with CTest's summary line.
#
#   scripts/test.sh [--repeat N] [--keep-build] [--shuffle] [-j JOBS]
#
# --repeat N    runs the whole suite N times in the same build tree and stops at
#               the first red run; each run's summary line is printed
# --keep-build  builds in the existing build tree instead of from scratch
# --shuffle     every test program runs its tests in a random order
# -j JOBS       tests side by side (default: the number of cores)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QH_BUILD_DIR:-$root/build}
jobs=$(nproc 2>/dev/null || echo 4)
repeat=1
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --repeat) repeat=${2:?--repeat needs a count}; shift 2 ;;
    --keep-build) keep=1; shift ;;
    --shuffle) export GTEST_SHUFFLE=1; shift ;;
    -j) jobs=${2:?-j needs a count}; shift 2 ;;
    *) echo "usage: scripts/test.sh [--repeat N] [--keep-build] [--shuffle] [-j JOBS]" >&2; exit 2 ;;
  esac
done
case "$repeat" in ''|*[!0-9]*|0) echo "--repeat needs a positive count" >&2; exit 2 ;; esac

"$root/scripts/setup.sh" || exit 1
if [ "$keep" = 0 ] || [ ! -f "$build/CMakeCache.txt" ]; then
  rm -rf "$build"
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Debug >/dev/null || exit 1
fi
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 4)" || exit 1

status=0
for run in $(seq 1 "$repeat"); do
  log="$build/ctest.log"
  [ "$repeat" -gt 1 ] && log="$build/ctest-$run.log"
  ctest --test-dir "$build" -j"$jobs" --output-on-failure >"$log" 2>&1
  status=$?
  [ "$repeat" -gt 1 ] || cat "$log"
  summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1)
  if [ "$repeat" -gt 1 ]; then
    echo "run $run: $summary"
    if [ "$status" != 0 ]; then
      grep -E '^\s+[0-9]+ - ' "$log"
      echo "run $run failed: $log"
      break
    fi
  else
    echo "$summary"
  fi
done
exit "$status"
