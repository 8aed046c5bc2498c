#!/usr/bin/env bash
# Installs into a temporary prefix, then builds and runs the README's C
# example against it with pkg-config and with the README's plain flags, runs
# the installed preview tool from that prefix, imports the installed Python
# package (which loads the library beside it), has pip see and uninstall it
# (from a virtual environment made in the prefix), and installs the package
# with pip from the source tree into that environment.
#   check_install.sh BUILD_DIR README [PYTHON]
set -euo pipefail
build=$1 readme=$2 python=${3:-}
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
# The README's line with plain flags, without pkg-config, for the prefix
# /usr/local: run as written with this prefix instead.
plain=$(grep -m 1 '^    cc example.c -I/usr/local/include' "$readme" | sed "s|/usr/local|$prefix|g")
[ -n "$plain" ] || { echo "no plain compile line in $readme"; exit 1; }
(cd "$tmp" && eval "${plain/cc example.c/cc -std=c99 -Wall -Wextra -Werror -o example-l example.c}")
LD_LIBRARY_PATH="$prefix/lib" "$tmp/example-l"
# The installed tool runs from its prefix without any library path set.
env -u LD_LIBRARY_PATH "$prefix/bin/scrivel-preview" -o "$tmp/preview.png" "12:30"
test -s "$tmp/preview.png"

[ -n "$python" ] || exit 0
# The installed package finds the installed library without any path set.
site=$(dirname "$(find "$prefix" -path '*-packages/dazurivedi/__init__.py')")
site=$(dirname "$site")
(cd "$tmp" && env -u DAZURIVEDI_LIBRARY -u LD_LIBRARY_PATH PYTHONPATH="$site" PYTHONDONTWRITEBYTECODE=1 \
  "$python" -c '
import os, sys, dazurivedi
prefix = sys.argv[1]
assert dazurivedi.__file__.startswith(prefix), dazurivedi.__file__
assert os.path.samefile(dazurivedi.library_path, os.path.join(prefix, "lib", "dazurivedi.so.1"))
assert dazurivedi.Overlay("12:30 · الكاميرا").render().any()
' "$prefix")
test -f "$site/dazurivedi/py.typed"
# pip sees the installed package with its version, and removes it whole.
version=$(sed -n 's/^__version__ = "\(.*\)"$/\1/p' "$site/dazurivedi/_version.py")
"$python" -m venv --system-site-packages "$prefix"
PYTHONPATH="$site" "$prefix/bin/python" -m pip show dazurivedi > "$tmp/show.txt"
grep -qx "Version: $version" "$tmp/show.txt"
grep -qx "Location: $site" "$tmp/show.txt"
PYTHONPATH="$site" "$prefix/bin/python" -m pip uninstall -q -y dazurivedi
test ! -e "$site/dazurivedi" && test -z "$(ls "$site" | grep dazurivedi || true)"
# pip from the source tree (offline: the build backend is the environment's
# setuptools), then the dynamic loader's search for dazurivedi.so.1.
cp -r "$(dirname "$readme")/python" "$tmp/python-src"
"$prefix/bin/pip" install -q --no-build-isolation --no-index "$tmp/python-src" > "$tmp/pip.log"
(cd "$tmp" && env -u DAZURIVEDI_LIBRARY LD_LIBRARY_PATH="$prefix/lib" "$prefix/bin/python" -c '
import dazurivedi, pathlib, sys
assert "site-packages" in dazurivedi.__file__ and dazurivedi.library_path == "dazurivedi.so.1"
assert dazurivedi.__version__ == sys.argv[1]
assert (pathlib.Path(dazurivedi.__file__).parent / "py.typed").is_file()
assert dazurivedi.Overlay("12:30").render().any()
' "$version")
