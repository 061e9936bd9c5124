#!/usr/bin/env bash
# Quillhaven on a simulated drive, as a user meets it: the optimised
# simulator build of the program is copied onto a simulated 256 MiB drive
# without a Privacy Zone and started from the drive's letter in a Wine prefix
# of its own (Windows XP SP2, a 1024x768 virtual desktop).
#
#   scripts/demo.sh [--model smart|classic] [--reset] [--seconds N]
#
# --model    the drive's family (smart by default; classic: an R8 drive)
# --reset    starts afresh (prefix, drive, installed copy); otherwise the
#            drive and the host's state are kept between runs
# --seconds  stops after N seconds (otherwise Ctrl+C stops it)
#
# With DISPLAY set the virtual desktop opens as a window on that display.
# Without it, it runs on an Xvfb display served by x11vnc on localhost only,
# and a screenshot every 2 s goes to build/demo/screens/ (latest.png and the
# last 100 numbered ones). Everything it started is stopped by its id.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QH_BUILD_DIR:-$root/build}
release=$build/release
demo=$build/demo
model=smart
reset=0
seconds=0
usage() { echo "usage: scripts/demo.sh [--model smart|classic] [--reset] [--seconds N]" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --model) model=${2:-}; shift 2 || usage ;;
    --reset) reset=1; shift ;;
    --seconds) seconds=${2:-}; shift 2 || usage ;;
    *) usage ;;
  esac
done
case "$model" in smart|classic) ;; *) echo "demo: --model must be smart or classic" >&2; exit 2 ;; esac
case "$seconds" in ''|*[!0-9]*) echo "demo: --seconds needs a whole number" >&2; exit 2 ;; esac

say() { echo "demo: $*"; }

"$root/scripts/setup.sh" || exit 1

# The optimised build, kept between runs so that a second run is quick.
if [ ! -f "$release/CMakeCache.txt" ]; then
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$root" -B "$release" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "${launcher[@]}" >/dev/null || exit 1
fi
say "building the program (optimised) into $release"
cmake --build "$release" -j"${QH_DEMO_JOBS:-$(nproc 2>/dev/null || echo 4)}" --target quillhaven_sim simctl >"$build/demo-build.log" 2>&1 || {
  tail -n 30 "$build/demo-build.log"; echo "demo: the build failed, see $build/demo-build.log" >&2; exit 1; }
program=$release/bin/sim/Quillhaven.exe
simctl_exe=$release/sim/simctl.exe

if [ "$reset" = 1 ]; then
  say "starting afresh"
  rm -rf "$demo"
fi
mkdir -p "$demo"

# Processes this script started, stopped by their ids at the end.
pids=()
export QH_WINE_ROOT=$demo/wine
. "$root/scripts/wine-env.sh"
export WINEPREFIX=$QH_WINE_ROOT/demo
cleanup() {
  trap - INT TERM EXIT
  say "stopping"
  # The screenshots stop first: latest.png keeps the program's last picture.
  if [ -n "${shooter:-}" ]; then
    kill "$shooter" 2>/dev/null || true
    wait "$shooter" 2>/dev/null || true
  fi
  if [ -n "${server_pid:-}" ]; then
    # Ends every process of the demo's own prefix, then its server.
    wineserver -k 2>/dev/null || true
    kill "$server_pid" 2>/dev/null || true
  fi
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  exit "${1:-0}"
}
trap 'cleanup 130' INT
trap 'cleanup 143' TERM
trap 'cleanup $?' EXIT

"$root/scripts/wine-prefix" ensure demo || { echo "demo: the prefix could not be made" >&2; exit 1; }

# The display.
if [ -n "${DISPLAY:-}" ]; then
  say "the virtual desktop opens as a window on $DISPLAY"
else
  n=$((500 + RANDOM % 400))
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$demo/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  [ -e "/tmp/.X11-unix/X$n" ] || { echo "demo: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$n"
  x11vnc -display "$DISPLAY" -localhost -forever -shared -nopw -autoport 5900 >"$demo/x11vnc.log" 2>&1 &
  pids+=($!)
  port=
  for _ in $(seq 100); do
    port=$(sed -n 's/^PORT=\([0-9]*\).*/\1/p' "$demo/x11vnc.log" | head -n 1)
    [ -n "$port" ] && break
    sleep 0.1
  done
  if [ -n "$port" ]; then
    say "connect a VNC viewer to localhost:$port (from elsewhere through an SSH tunnel: ssh -L $port:localhost:$port this-host)"
  else
    say "x11vnc did not start (see $demo/x11vnc.log); the screenshots still go to $demo/screens"
  fi
  mkdir -p "$demo/screens"
  (
    i=0
    while :; do
      i=$((i + 1))
      shot=$(printf '%s/screens/%06d.png' "$demo" "$i")
      if xwd -root -silent -display "$DISPLAY" 2>/dev/null | convert xwd:- "png:$shot.tmp" 2>/dev/null; then
        mv -f "$shot.tmp" "$shot"
        cp -f "$shot" "$demo/screens/latest.png.tmp" && mv -f "$demo/screens/latest.png.tmp" "$demo/screens/latest.png"
        old=$(printf '%s/screens/%06d.png' "$demo" "$((i - 100))")
        rm -f "$old"
      fi
      sleep 2
    done
  ) &
  shooter=$!
  pids+=($!)
  say "a screenshot every 2 s: $demo/screens/latest.png"
fi

# One persistent server for the demo's processes.
wineserver -f -p >/dev/null 2>&1 </dev/null &
server_pid=$!
pids+=("$server_pid")
wine cmd /c exit 0 >/dev/null 2>&1 || true

# The simulated drive, kept between runs.
sim=$demo/sim
mkdir -p "$sim"
export QH_SIM_ROOT="Z:${sim//\//\\}"
simctl() { wine "$simctl_exe" --root "$QH_SIM_ROOT" "$@"; }
drive=demo
if [ -f "$sim/drives/$drive/drive.ini" ]; then
  kept=$(sed -n 's/^model=//p' "$sim/drives/$drive/drive.ini")
  if [ "$kept" != "$model" ]; then
    echo "demo: the kept drive is a $kept drive; run with --reset to make a $model one" >&2
    exit 2
  fi
else
  if [ "$model" = smart ]; then
    simctl create "$drive" --model smart --serial QHDEMO000001 --sectors 524288 || exit 1
  else
    # The classic family checks its serial form: the simulator's own for the id.
    simctl create "$drive" --model classic --firmware 5.100 --sectors 524288 || exit 1
  fi
fi
simctl unplug "$drive" >/dev/null 2>&1 || true
simctl plug "$drive" || { echo "demo: the drive could not be plugged" >&2; exit 1; }
letter=$(simctl list | tr -d '\r' | sed -n "s/^$drive plugged \([A-Z]\):.*/\1/p" | head -n 1)
[ -n "$letter" ] || { echo "demo: the drive has no letter" >&2; exit 1; }
cp -f "$program" "$sim/drives/$drive/volumes/lun0/Quillhaven.exe" || exit 1

# Traces of the installed copy: ".log" in its folder (its current folder).
appdata=$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
appdata_unix=$(winepath -u "$appdata" 2>/dev/null)
if [ -n "$appdata_unix" ]; then
  mkdir -p "$appdata_unix/Quillhaven" && : >"$appdata_unix/Quillhaven/.log"
fi

start_program() {
  say "starting $letter:\\Quillhaven.exe from the drive"
  (cd "$sim/drives/$drive/volumes/lun0" &&
    WINEDEBUG=-all,warn+seh wine "$letter:\\Quillhaven.exe" </dev/null 2>&1 | grep --line-buffered -v dispatch_exception >>"$demo/trace.log") &
  pids+=($!)
}
: >"$demo/trace.log"
start_program

ctl="WINEPREFIX=$WINEPREFIX WINEDEBUG=-all wine $simctl_exe --root '$QH_SIM_ROOT'"
cat <<EOF

The drive ($model, 256 MiB) is $letter: in the demo's prefix. Its traces go to $demo/trace.log.
  unplug it:        $ctl unplug $drive
  plug it again:    $ctl plug $drive
  share it:         $ctl share $drive on   (and off)
  start the program again from the drive (after it ended):
                    WINEPREFIX=$WINEPREFIX QH_SIM_ROOT='$QH_SIM_ROOT' WINEDEBUG=-all wine '$letter:\\Quillhaven.exe'
Stop the demo with Ctrl+C.

EOF

start=$(date +%s)
while :; do
  if [ "$seconds" -gt 0 ] && [ $(($(date +%s) - start)) -ge "$seconds" ]; then break; fi
  sleep 1
done
cleanup 0
