#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the suite
# plain (GCC) with the Python package's tests (pytest with Debian's python3,
# registered with ctest), the suite built with clang (the Python tests again,
# against that build's library), the suite under AddressSanitizer +
# UndefinedBehaviorSanitizer, the suite under ThreadSanitizer (contexts used
# from several threads at once), the soak run (plain and under valgrind) and
# a bounded run of each fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
jobs=$(nproc)

echo "== plain build (GCC)"
cmake -S . -B build/plain -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build/plain -j"$jobs"
ctest --test-dir build/plain --output-on-failure -j"$jobs"

echo "== clang build (warnings are errors)"
CC=clang-14 CXX=clang++-14 cmake -S . -B build/clang -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS=-Werror > /dev/null
cmake --build build/clang -j"$jobs"
ctest --test-dir build/clang --output-on-failure -j"$jobs"

echo "== sanitizer build (address, undefined)"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DSCRIVEL_SANITIZE=ON > /dev/null
cmake --build build/sanitize -j"$jobs"
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
LSAN_OPTIONS="suppressions=$(pwd)/gst/tests/lsan.supp" \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure -j"$jobs"

echo "== thread sanitizer build"
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCRIVEL_SANITIZE=thread > /dev/null
cmake --build build/tsan -j"$jobs"
TSAN_OPTIONS="halt_on_error=1 suppressions=$(pwd)/tests/tsan.supp" \
  ctest --test-dir build/tsan --output-on-failure -j"$jobs"

echo "== soak (resident memory over a long run; valgrind memcheck)"
./scripts/soak.sh

echo "== fuzzing (libFuzzer, bounded time per target)"
./scripts/fuzz.sh
