#!/usr/bin/env bash
# A screenshot counts when it exists and is not one flat colour.
set -euo pipefail
status=0
for f in "$@"; do
  if [ ! -s "$f" ]; then echo "missing: $f"; status=1; continue; fi
  sd=$(convert "$f" -colorspace Gray -format '%[fx:standard_deviation]' info:)
  if python3 -c "import sys; sys.exit(0 if float('$sd') > 0.01 else 1)"; then
    echo "ok: $f (deviation $sd)"
  else
    echo "blank: $f (deviation $sd)"; status=1
  fi
done
exit $status
