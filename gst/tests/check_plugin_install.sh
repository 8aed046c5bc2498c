#!/usr/bin/env bash
# gst-inspect-1.0 finds scriveloverlay through GST_PLUGIN_PATH in the build
# tree and in an installed prefix, and the installed plugin runs a pipeline
# (it finds dazurivedi.so.1 by its run path, without ldconfig).
set -euo pipefail
build=$1 plugin_dir=$2 plugin_subdir=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# A registry of this check's own, so that a user's cache cannot answer.
export GST_REGISTRY="$tmp/registry.bin"

inspect() {
  GST_PLUGIN_PATH=$1 timeout 60 gst-inspect-1.0 scriveloverlay > "$tmp/inspect.txt"
  grep -q "Long-name *Text overlay (dazurivedi)" "$tmp/inspect.txt"
  grep -q "time-mode" "$tmp/inspect.txt"
  # Every property is documented; the controllable ones say so.
  for property in text time-format font-size auto-resize font-file font-files rotation color shadow-color \
      shadow-offset-x shadow-offset-y draw-shadow line-alignment text-x text-y text-width text-height; do
    grep -qE "^  $property +: [A-Z]" "$tmp/inspect.txt" || { echo "no description of $property"; exit 1; }
  done
  grep -A1 -E "^  deltax +:" "$tmp/inspect.txt" | grep -q controllable
}

inspect "$plugin_dir"
echo "build tree: gst-inspect-1.0 lists scriveloverlay"

cmake --install "$build" --prefix "$tmp/prefix" > "$tmp/install.log"
installed="$tmp/prefix/$plugin_subdir"
test -f "$installed/libgstscrivel.so"
inspect "$installed"
GST_PLUGIN_PATH=$installed timeout 60 gst-launch-1.0 -q videotestsrc num-buffers=3 ! \
  scriveloverlay text="Kamera 3" time-mode=running-time ! fakesink
echo "installed in $plugin_subdir: gst-inspect-1.0 lists scriveloverlay, a pipeline runs"
