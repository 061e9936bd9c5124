#!/usr/bin/env bash
# Runs scripts/demo.sh --seconds 90 without DISPLAY from a fresh demo folder,
# then checks that it started the program from the drive and that the last
# screenshot shows a window in the middle of the virtual desktop.
#   check_demo.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=${1:?source dir}
build=${2:?build dir}
demo=$build/demo
fail() { echo "demo smoke: $*" >&2; exit 1; }

rm -rf "$demo"
env -u DISPLAY QH_BUILD_DIR="$build" QH_DEMO_JOBS="${QH_DEMO_JOBS:-4}" "$src/scripts/demo.sh" --seconds 90 || fail "demo.sh failed"

latest=$demo/screens/latest.png
[ -s "$latest" ] || fail "no $latest"
size=$(identify -format '%wx%h' "$latest") || fail "latest.png is no picture"
[ "$size" = 1024x768 ] || fail "latest.png is $size, not 1024x768"
# Both copies started (the drive's and the installed one, which traces) and
# the installed one waits for its drive in the main window's loop.
banners=$(grep -c 'Starting Brimsel' "$demo/trace.log")
[ "$banners" -ge 2 ] || fail "$banners start banners in $demo/trace.log, not 2"
grep -q 'Calling RunModalLoop()' "$demo/trace.log" || fail "the installed copy did not reach its message loop"
# The desktop is one colour; the splash or a dialog in the middle is not.
corner=$(convert "$latest" -format '%[pixel:p{5,5}]' info:)
centre=$(convert "$latest" -crop 240x120+392+324 +repage -format '%[fx:standard_deviation]' info:)
middle=$(convert "$latest" -format '%[pixel:p{512,384}]' info:)
echo "demo smoke: corner $corner, middle $middle, spread in the middle $centre"
awk -v s="$centre" 'BEGIN { exit !(s > 0.02) }' || fail "the middle of the screen is plain: no window shown"
[ "$middle" != "$corner" ] || fail "the middle of the screen has the desktop's colour"
echo "demo smoke: passed"
