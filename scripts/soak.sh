#!/usr/bin/env bash
# Builds the soak program and runs it twice: the full run (100000 clock
# frames, then 5000 distinct texts in the three formats, then a zoom through
# 2000 sizes) with its bound on resident memory, then a shorter run of the
# same under valgrind memcheck, which must report no error and no definitely
# lost byte.
#
# Environment: SCRIVEL_BUILD_DIR (default build/plain, as scripts/test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${SCRIVEL_BUILD_DIR:-build/plain}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j"$(nproc)" --target soak
soak="$build/tests/soak"

echo "== soak: 100000 clock frames, 5000 texts, 2000 zoom sizes, bounded resident memory"
"$soak"

echo "== soak under valgrind memcheck: 1000 clock frames, 300 texts, 200 zoom sizes"
# Plain malloc for GLib, so that memcheck sees every block.
G_SLICE=always-malloc valgrind --tool=memcheck --error-exitcode=1 --leak-check=full \
  --errors-for-leak-kinds=definite --show-leak-kinds=definite --num-callers=30 \
  "$soak" --frames 1000 --texts 300 --zoom 200 --rss-bound-mib 0
