#!/usr/bin/env bash
# Installs into a temporary prefix, then builds and runs the README's C
# example against it with pkg-config and with a plain -ldazurivedi, and runs
# the installed preview tool from that prefix.
set -euo pipefail
build=$1 readme=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" > "$tmp/install.log"
test -f "$prefix/include/dazurivedi.h"
test -e "$prefix/lib/dazurivedi.so.1"
test "$(readlink "$prefix/lib/libdazurivedi.so")" = dazurivedi.so.1
pc_dir=$(dirname "$(find "$prefix" -name dazurivedi.pc | head -n 1)")
# The example is the C block between the two markers in the README.
sed -n '/<!-- example:begin -->/,/<!-- example:end -->/p' "$readme" | grep -v -e '<!--' -e '^```' > "$tmp/example.c"
grep -q scrivel_shape_render "$tmp/example.c"
PKG_CONFIG_PATH="$pc_dir" cc -std=c99 -Wall -Wextra -Werror -o "$tmp/example" "$tmp/example.c" \
  $(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs dazurivedi)
"$tmp/example"
# The usual linker flags, without pkg-config.
cc -std=c99 -Wall -Wextra -Werror -o "$tmp/example-l" "$tmp/example.c" \
  -I"$prefix/include" $(pkg-config --cflags cairo) -L"$prefix/lib" -ldazurivedi
LD_LIBRARY_PATH="$prefix/lib" "$tmp/example-l"
# The installed tool runs from its prefix without any library path set.
env -u LD_LIBRARY_PATH "$prefix/bin/scrivel-preview" -o "$tmp/preview.png" "12:30"
test -s "$tmp/preview.png"
