#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks in Release and runs them:
# the library's frame times, the costly inputs of bench_limits (about two
# minutes; SCRIVEL_BENCH_LIMITS=0 leaves them out), the library's blend
# against a copy of its spans (some 20 s; SCRIVEL_BENCH_BLEND=0 leaves it
# out), the Python package against cv2.putText and PIL (about a minute;
# SCRIVEL_BENCH_PYTHON=0 leaves it out), then the GStreamer overlays (about
# twenty-four minutes of live pipelines, the drop-ins against scriveloverlay
# and the Pango elements among them, CPU of live and non-live ones and the
# blend against the memory floor; SCRIVEL_BENCH_GST=0 leaves them out).
#   ./scripts/bench.sh [--profile] [bench_overlay arguments...]
# --profile also counts the instructions of the steady clock (ARGB32) with
# callgrind and prints how a frame splits between the shaper and the rest,
# by library.
# The build directory is build/bench, or $SCRIVEL_BENCH_BUILD when set.
set -euo pipefail
cd "$(dirname "$0")/.."

profile=0
if [ "${1:-}" = "--profile" ]; then
  profile=1
  shift
fi

./scripts/install-deps.sh
build=${SCRIVEL_BENCH_BUILD:-build/bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSCRIVEL_BENCH=ON -DSCRIVEL_TESTS=OFF > /dev/null
cmake --build "$build" -j"$(nproc)" --target bench_overlay
bin="$build/bench/bench_overlay"

echo "== benchmarks ($(nproc) cores, $(date -u +%Y-%m-%d))"
"$bin" "$@"

if [ "${SCRIVEL_BENCH_LIMITS:-1}" != 0 ]; then
  cmake --build "$build" -j"$(nproc)" --target bench_limits
  echo
  "$build/bench/bench_limits"
fi

if [ "${SCRIVEL_BENCH_BLEND:-1}" != 0 ]; then
  cmake --build "$build" -j"$(nproc)" --target bench_blend
  echo
  "$build/bench/bench_blend"
fi

if [ "${SCRIVEL_BENCH_PYTHON:-1}" != 0 ]; then
  echo
  DAZURIVEDI_LIBRARY="$(cd "$build" && pwd)/dazurivedi.so.1" PYTHONPATH="$(pwd)/python" \
    PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 bench/bench_python.py
fi

if [ "${SCRIVEL_BENCH_GST:-1}" != 0 ]; then
  cmake --build "$build" -j"$(nproc)" --target bench_gst
  echo
  # Bounded: 3 formats x 3 sizes x 2 pipelines x 3 rounds of 5 s, 3 formats
  # x 3 pipelines x 3 rounds at 1080p, the CPU runs (3 formats x 3
  # pipelines x 3 rounds of 18000 non-live frames, 3 rounds of 60 s live),
  # the drop-ins (6 overlays x 2 formats x 3 elements x 3 rounds, and
  # subtitles), the blend's loops, plus start-up.
  timeout 3000 "$build/bench/bench_gst"
fi

if [ "$profile" = 1 ]; then
  frames=100
  out="$build/profile"
  mkdir -p "$out"
  rm -f "$out"/steady*.out*
  callgrind=(valgrind --tool=callgrind --dump-instr=no --compress-strings=no --compress-pos=no)
  echo
  echo "== callgrind: $frames steady-clock frames (ARGB32), logs in $out"
  "${callgrind[@]}" --callgrind-out-file="$out/steady.out" \
    "$bin" --profile=steady:$frames 2> "$out/steady.log"
  # The same frames with collection switched off inside the shaper
  # (--toggle-collect turns --collect-atstart off, so that comes after it).
  "${callgrind[@]}" --toggle-collect='Shaper::shape(*' --collect-atstart=yes \
    --callgrind-out-file="$out/steady-noshaper.out" \
    "$bin" --profile=steady:$frames > /dev/null 2> "$out/steady-noshaper.log"
  python3 bench/callgrind_split.py "$frames" "$out/steady.out.1" "$out/steady-noshaper.out.1"
fi
