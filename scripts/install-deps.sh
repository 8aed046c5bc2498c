#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the fuzzers, the
# benchmarks, the GStreamer plugin and the Python package need. Idempotent: when everything is present it only checks.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libcairo2-dev libfreetype-dev libharfbuzz-dev libfribidi-dev libglib2.0-dev
  # libraqm: only the shaper's differential test and the benchmarks use it
  libraqm-dev
  fonts-noto-core fonts-wqy-microhei
  libgtest-dev googletest libbenchmark-dev
  # Pango parses the drop-in elements' font descriptions and markup and
  # gives their line breaks; fontconfig finds a description's font file.
  libpango1.0-dev libfontconfig-dev
  # pango-view: the demo draws a clock and an Arabic line with Pango beside
  # the library's two spacings.
  pango1.0-tools
  clang-14 libclang-rt-14-dev libfuzzer-14-dev
  valgrind
  # The GStreamer plugin, its tests and demo; gstreamer1.0-plugins-base has
  # subparse and rawvideoparse, gstreamer1.0-x the Pango overlays
  # (textoverlay, clockoverlay, timeoverlay) the tests and the benchmark
  # compare with.
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good gstreamer1.0-tools gstreamer1.0-x
  # The Python package (for Debian's /usr/bin/python3), its tests and its
  # benchmark against OpenCV and PIL; pip and venv for `pip install ./python`.
  python3 python3-numpy python3-pytest python3-opencv python3-pil
  python3-pip python3-venv python3-setuptools
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
