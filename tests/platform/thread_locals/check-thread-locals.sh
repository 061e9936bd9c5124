#!/usr/bin/env bash
# The 32-bit runtime calls destructors of thread-local objects with the wrong
# calling convention when a thread ends. An object file registers such a
# destructor through ___cxa_thread_atexit: none of the given archives and
# objects may. A sample with such an object proves the probe first.
#   check-thread-locals.sh COMPILER NM FILE...
set -euo pipefail
compiler=$1 nm=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/sample.cpp" <<'CPP'
#include <string>
struct Trivial { int n = 1; void* p = nullptr; };
Trivial& trivial() { static thread_local Trivial t; return t; }
std::string& owning() { static thread_local std::string s; return s; }
CPP
"$compiler" -std=c++17 -c "$work/sample.cpp" -o "$work/sample.o"
if ! "$nm" -u "$work/sample.o" | grep -q ' ___cxa_thread_atexit$'; then
  echo "probe: the sample's thread-local string registers no destructor; the check would prove nothing"
  exit 1
fi
# An object library's files come as one argument, separated by ';'.
files=()
for a in "$@"; do
  IFS=';' read -ra parts <<<"$a"
  files+=("${parts[@]}")
done
status=0
for f in "${files[@]}"; do
  [ -s "$f" ] || { echo "missing: $f"; status=1; continue; }
  # nm prints "archive.a:member.obj:" before the symbols of each member.
  hits=$("$nm" -A -u "$f" 2>/dev/null | grep ' ___cxa_thread_atexit$' || true)
  if [ -n "$hits" ]; then
    echo "thread-local object with a destructor:"
    echo "$hits"
    status=1
  else
    echo "ok: $f"
  fi
done
exit $status
