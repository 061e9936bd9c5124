#!/bin/sh
# Every case of the table against the native cksum utility.
set -eu
table="$1"
failures=0
count=0
while IFS="$(printf '\t')" read -r expected text; do
    case "$expected" in '#'*|'') continue ;; esac
    actual=$(printf '%s' "$text" | cksum | cut -d' ' -f1)
    count=$((count + 1))
    if [ "$actual" != "$expected" ]; then
        echo "mismatch for '$text': table $expected, cksum $actual"
        failures=$((failures + 1))
    fi
done < "$table"
echo "$count cases, $failures mismatches"
[ "$count" -gt 0 ] && [ "$failures" -eq 0 ]
