#!/usr/bin/env bash
# The shared library exports exactly the functions listed in the version script.
set -euo pipefail
lib=$1 map=$2
expected=$(sed -n '/global:/,/local:/p' "$map" | grep -E '^\s+[a-z_0-9]+;' | tr -d ' ;' | sort)
actual=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtDdBbRrWwVv]$/ {print $3}' | sed 's/@.*//' | sort)
if [ "$expected" != "$actual" ]; then
  echo "exported symbols differ from $map:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
soname=$(objdump -p "$lib" | awk '/SONAME/ {print $2}')
[ "$soname" = "dazurivedi.so.1" ] || { echo "soname is '$soname'"; exit 1; }
echo "$(echo "$expected" | wc -l) symbols exported, soname $soname"
