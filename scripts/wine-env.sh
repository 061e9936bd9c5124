# Sourced by the Wine scripts: where prefixes live and how Wine runs quietly.
# QH_WINE_ROOT is set by CTest to <build>/wine; by hand it defaults to ./build/wine.
: "${QH_WINE_ROOT:=$(pwd)/build/wine}"
export WINEARCH=win32
export WINEDEBUG="${QH_WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
qh_prefix_dir() { printf '%s/%s' "$QH_WINE_ROOT" "$1"; }
