#!/usr/bin/env bash
# Installs into a temporary prefix, then builds and runs the README's C
# example against it with pkg-config.
set -euo pipefail
build=$1 readme=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" > "$tmp/install.log"
test -f "$tmp/prefix/include/dazurivedi.h"
test -e "$tmp/prefix/lib/dazurivedi.so.1"
pc_dir=$(dirname "$(find "$tmp/prefix" -name dazurivedi.pc | head -n 1)")
# The example is the C block between the two markers in the README.
sed -n '/<!-- example:begin -->/,/<!-- example:end -->/p' "$readme" | grep -v -e '<!--' -e '^```' > "$tmp/example.c"
grep -q scrivel_shape_render "$tmp/example.c"
PKG_CONFIG_PATH="$pc_dir" cc -std=c99 -Wall -Wextra -Werror -o "$tmp/example" "$tmp/example.c" \
  $(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs dazurivedi)
"$tmp/example"
