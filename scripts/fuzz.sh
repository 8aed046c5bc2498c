#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (about 60 s, fixed seed) on a copy of its seed corpus, so that the committed
# corpus does not grow. Fails on any finding: a crash, a failed check, a leak,
# undefined behaviour, a timeout or an out-of-memory report. The inputs that
# show a finding are kept in <build>/fuzz-findings/<target>/.
#
# Environment: SCRIVEL_FUZZ_BUILD_DIR (default build/fuzz),
# SCRIVEL_FUZZ_SECONDS (default 60 per target).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${SCRIVEL_FUZZ_BUILD_DIR:-build/fuzz}
seconds=${SCRIVEL_FUZZ_SECONDS:-60}

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSCRIVEL_FUZZ=ON -DSCRIVEL_TESTS=OFF > /dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_render fuzz_cache

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# GLib's slice allocator keeps freed blocks for itself; with plain malloc the
# leak check and the allocation limits see every block.
export G_SLICE=always-malloc
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

# Memory limits, per target:
# fuzz_render renders into caller buffers of at most 2^21 pixels (8 MiB);
#   a single allocation above 512 MiB or a resident size above 2 GiB is
#   therefore the library's own doing and is reported, not tolerated.
# fuzz_cache allocates only small keys and bitmaps (at most 15 x 15 words).
declare -A limits=(
  [fuzz_render]="-max_len=8192 -timeout=30 -rss_limit_mb=2048 -malloc_limit_mb=512"
  [fuzz_cache]="-max_len=4096 -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=16"
)

status=0
for target in fuzz_render fuzz_cache; do
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  cp fuzz/corpus/"$target"/* "$work/$target/corpus/"
  seeds=$(ls "$work/$target/corpus" | wc -l)
  echo "== $target: $seconds s from $seeds seeds"
  rc=0
  # shellcheck disable=SC2086
  "$build/fuzz/$target" -seed=1 -max_total_time="$seconds" -print_final_stats=1 \
    ${limits[$target]} -artifact_prefix="$work/$target/artifacts/" \
    "$work/$target/corpus" > "$work/$target.log" 2>&1 || rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log")
  per_second=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$target.log")
  peak=$(sed -n 's/^stat::peak_rss_mb: *//p' "$work/$target.log")
  corpus=$(ls "$work/$target/corpus" | wc -l)
  echo "$target: ${execs:-?} executions (${per_second:-?}/s), corpus $seeds -> $corpus inputs, peak RSS ${peak:-?} MB"
  # Inputs slower than libFuzzer's -report_slow_units (10 s) are noted, not
  # failed; crash-, leak-, oom- and timeout- files are findings.
  for slow in "$work/$target/artifacts"/slow-unit-*; do
    [ -e "$slow" ] && echo "$target: note: slow input $(basename "$slow")"
  done
  findings=$(find "$work/$target/artifacts" -type f ! -name 'slow-unit-*' | wc -l)
  if [ "$rc" -ne 0 ] || [ "$findings" -ne 0 ]; then
    status=1
    kept="$build/fuzz-findings/$target"
    mkdir -p "$kept"
    cp "$work/$target/artifacts/"* "$kept/" 2>/dev/null || true
    cp "$work/$target.log" "$kept/$target.log"
    echo "$target: FINDING (exit $rc); inputs and log kept in $kept:"
    grep -E -A12 'check failed|ERROR:|runtime error|SUMMARY|out-of-memory|timeout' "$work/$target.log" | head -60
  fi
done
exit $status
